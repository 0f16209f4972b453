#pragma once
#include "platform/types.h"

class Skin;
class SkinResource;
class Stream;

// Reads a compiled layout ("Default.xaml") into the skin: the entry block
// into its entry table, the object block into drawing objects, the node
// block into relocated layout nodes, all in the skin's memory pool. A layout
// whose sizes, offsets, links, ids or texts do not fit their blocks is
// refused (0) and leaves the skin without a root. An entry block that runs
// past the stream loses the records outside it: fonts, pictures and node
// names that name a lost record go without it.
BOOL LoadLayoutResources(Stream* stream, Skin* skin);
BOOL ReadLayoutResourceTable(Skin* skin, Stream* stream);

// One object record (kind, length, payload) -> a drawing object in the
// skin's pool, or 0 for another kind or a record too short for its kind.
// entriesCut: the entry table lost its end to a cut stream, so ids past it
// name nothing (a font keeps the system face, a picture is none).
SkinResource* CreateSkinResource(Skin* skin, const BYTE* record, DWORD length, BOOL entriesCut = FALSE);
