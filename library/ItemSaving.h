#pragma once
// The picture saver over the photo library's items: the item's picture as the
// source (its loaded picture when large enough, else its file decoded at the
// size needed), and the batch save of a selection with progress, overwrite
// questions or derived names.
#include "base/PromptDialog.h"
#include "imaging/ImageSaver.h"

struct DynArray;
class ImageItem;

// Flags of SaveImagesAs.
constexpr DWORD SAVE_OPEN_IN_VIEWER = 2;   // a single saved picture is opened in the viewer
constexpr DWORD SAVE_NO_PROGRESS = 4;
constexpr DWORD SAVE_NEVER_PROMPT = 16;

// Copies options into the saver; unless they say they were filled from an
// item, the browser's export info of the item fills them first. 0 when the
// picture's size is not known.
BOOL SetItemSaveOptions(ImageSaver* saver, ImageItem* item, const ImageExportOptions* options);
// A preset or custom output size of options (their source size known)
// becomes the scale and crop that give it.
void ResolveOutputSize(ImageExportOptions* options);
// The item's picture as the saver's source; 0 or an imaging status.
DWORD LoadItemSource(ImageSaver* saver, ImageItem* item);
// Copies the item's file unchanged into target (through a temporary file);
// 1 at once when target is the item's own file.
BOOL CopySourceFile(ImageItem* item, const WCHAR* target);
// True when both paths name one existing file (however they are spelt).
bool IsSameFile(const WCHAR* a, const WCHAR* b);

// Makes path the first free name "Copy of <name>", "Copy (2) of <name>" ...
// (copy set) or "Resize of <name>" ...; an earlier prefix is stripped first.
// Answers the name part, null without a backslash or when it does not fit.
const WCHAR* MakeDerivedName(WCHAR* path, BOOL copy);
// The state of the overwrite questions of one batch (presets from the
// browser's settings).
void InitPromptState(PromptState* state);
// 2 write, 0 skip, -1 cancel.
int PromptOverwrite(PromptState* state, const WCHAR* target, BOOL several);

// Saves the items of the list (ImageItem* entries) with options into
// destination: a folder, or with one item the target file itself (null: each
// item's own path). format null = each target's extension. 1 when the run
// went through (items may have failed with a message), 0 when the format
// cannot be saved. savedCount (when given) receives the pictures saved.
BOOL SaveImagesAs(ImageSaver* saver, const DynArray* items, const ImageExportOptions* options,
                  const ImageFormatRecord* format, DWORD flags, const WCHAR* destination, int* savedCount = nullptr);
