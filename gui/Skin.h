#pragma once
#include "base/DynArray.h"
#include "base/MemPool.h"
#include "base/PrivateHeap.h"
#include "gui/LayoutNode.h"
#include "gui/SkinEntry.h"
#include "gui/SkinImage.h"
#include "gui/SkinPackage.h"
#include "platform/gdi.h"
#include "platform/types.h"

class Allocator;
class Canvas;
class ElementFactory;
class ImageSurface;
class SkinResource;
class Stream;
struct BitmapView;
struct ImageLoadOptions;

// The loaded skin of a program: the package, the compiled layout read from
// its "Default.xaml", the drawing objects, the image cache shared by every
// element, and the element factory. The last one constructed is the
// process's current skin. Everything a load made stays valid until the next
// Reset or Load.
class Skin {
public:
    static constexpr char kLayoutEntry[] = "Default.xaml";

    Skin();
    virtual ~Skin();

    // Decodes a picture of the package; 0 or an imaging status. The base
    // calls the program's DecodeSkinImage.
    virtual DWORD DecodeImage(ImageSurface* image, Stream* stream, const WCHAR* name, ImageLoadOptions* options);

    void Reset();
    // name: a skin name or package path (GetSkinPackagePath), 0 = the default
    // skin of the screen. 1 when a layout with a root node was loaded.
    BOOL Load(const WCHAR* name, ElementFactory* factory);

    // Nodes.
    LayoutNode* GetRootNode() const { return m_root; }
    LayoutNode* FindChildNode(const char* name, UINT type, LayoutNode* parent, UINT mask) const;
    LayoutNode* FindElementNode(const char* name, UINT type) const;
    // The node's rectangle in parent (or the screen without one) for an
    // orientation (0 portrait, 1 landscape, 2, 3 square); nonzero when one was made.
    DWORD ComputeRect(LayoutNode* node, RECT* out, const RECT* parent, int orientation);

    // Entries (id 0 and ids outside the table give an invalid view).
    SkinEntry GetEntry(int id) const;
    int GetEntryCount() const { return m_entries.GetCount(); }
    SkinResource* GetResourceObject(int id) const;
    SkinResource* GetObjectAt(int index) const;
    int GetObjectCount() const { return m_objects.GetCount(); }
    COLORREF GetColor(int id) const;

    // Drawing.
    BOOL DrawResource(Canvas* canvas, int id, const RECT* rect, int cell);
    // The text height; with DT_CALCRECT only measures into rect. 0 for id 0.
    int DrawText(HDC dc, int id, const WCHAR* text, int length, RECT* rect, UINT flags);
    int DrawTextStyle(HDC dc, const SkinEntry& style, const WCHAR* text, int length, RECT* rect, UINT flags);
    BOOL GetEntryImage(int id, BitmapView* normal, BitmapView* alternate, int cell, COLORREF colour);
    ImageSurface* GetEntryBitmap(int id, int plane);
    void ReleaseEntryImage(int id);

    // The image cache: one slot per package entry.
    SkinImageSlot* LoadImage(const WCHAR* name, BOOL loadFlag, BOOL keep);
    void ReleaseImage(SkinImageSlot* slot);
    void FreeImageCache();

    Allocator* GetAllocator() const { return m_allocator; }
    MemPool* GetPool() { return &m_pool; }
    PrivateHeap* GetHeap() { return &m_heap; }
    SkinPackage* GetPackage() { return &m_package; }
    ElementFactory* GetFactory() const { return m_factory; }
    BOOL IsBusy() const { return m_busy; }
    double GetScale() const { return m_scale; }
    BOOL IsFixedScale() const { return m_fixedScale; }
    LayoutNode* GetExtraRoot(int which) const { return m_extraRoots[which & 1]; }

    // Used by the layout reader.
    DynArray* GetEntryTable() { return &m_entries; }
    DynArray* GetObjectTable() { return &m_objects; }
    void SetLayout(LayoutNode* root, LayoutNode* extra0, LayoutNode* extra1);
    void SetFixedScale(BOOL fixed) { m_fixedScale = fixed; }

    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

private:
    SkinImage* GetEntryImageObject(int id) const;

    PrivateHeap m_heap;   // first: the tables, the pool and the package draw from it
    DynArray m_objects;
    DynArray m_entries;
    LayoutNode* m_root = nullptr;
    LayoutNode* m_extraRoots[2] = {nullptr, nullptr};
    BOOL m_busy = FALSE;
    Allocator* m_allocator = nullptr;
    MemPool m_pool;
    SkinPackage m_package;
    ElementFactory* m_factory = nullptr;
    double m_scale = 1.0;
    BOOL m_fixedScale = FALSE;
};

// The root-level window layout (type 2078) of that name, 0 when the skin lacks it.
LayoutNode* FindSkinLayout(Skin* skin, const char* name);

// The program's decoder of skin pictures: ImageSurface::LoadFromStream with
// the decoder released afterwards; 0 or an imaging status.
DWORD DecodeSkinImage(ImageSurface* image, Stream* stream, const WCHAR* name, ImageLoadOptions* options);
