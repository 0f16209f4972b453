#pragma once
#include "platform/types.h"

class Skin;
class SkinResource;
class Stream;

// Reads a compiled layout ("Default.xaml") into the skin: the entry block
// into its entry table, the object block into drawing objects, the node
// block into relocated layout nodes, all in the skin's memory pool. A layout
// whose sizes, offsets, links, ids or texts do not fit their blocks is
// refused (0) and leaves the skin without a root.
BOOL LoadLayoutResources(Stream* stream, Skin* skin);
BOOL ReadLayoutResourceTable(Skin* skin, Stream* stream);

// One object record (kind, length, payload) -> a drawing object in the
// skin's pool, or 0 for another kind or a record too short for its kind.
SkinResource* CreateSkinResource(Skin* skin, const BYTE* record, DWORD length);
