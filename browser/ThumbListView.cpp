/*
 * Shows a page's entries as rows with pictures, captions, load marks and selection frames, and
 * answers the framework's requests for row data from the page's collection. SetPage fixes the page
 * kind first, because SetViewMode reads it to choose the row template and its metrics. Painting
 * goes through DrawItem, which draws the picture and then the caption. DrawThumbnail and
 * OnScrollerPosition share the marks kept in each thumbnail's flags, which tell whether a picture
 * is new or already painted. Changes of page, mode, layout and visible range end by handing the
 * geometry to the loader again.
 */
#include "browser/ThumbListView.h"

#include <strings.h>

#include <algorithm>

#include "browser/MainBrowserWnd.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/LayoutRect.h"
#include "gui/Skin.h"
#include "imaging/DrawImage.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/wstring.h"

namespace {

// The unit of the offsets below: sizes are written as multiples of the border width, so they grow
// with that system metric.
int Border() { return GetSystemMetrics(SM_CXBORDER); }

// The first node of that name and type anywhere below node.
LayoutNode* FindNodeDeep(LayoutNode* node, const char* name, UINT type) {
    // A null node ends the search at once. Each child is tested before its own subtree, and that
    // subtree before the next sibling, so the first match in document order wins. Only the low 12
    // bits of the type are compared, while names ignore case.
    for (LayoutNode* child = node ? node->firstChild : nullptr; child; child = child->nextSibling) {
        if ((child->type & 0xFFF) == type && child->name && strcasecmp(child->name, name) == 0) return child;
        if (LayoutNode* found = FindNodeDeep(child, name, type)) return found;
    }
    return nullptr;
}

LayoutNode* FindKind(LayoutNode* parent, const char* name, UINT kind) {
    return FindChildLayoutNode(parent, name, kind, 0, 4095);
}

// A null item counts as no container, so callers can pass the result of GetItem straight in.
bool IsContainerItem(const ImageItem* item) { return item && (item->m_kind == kItemFolder || item->m_kind == kItemAlbum); }

}  // namespace

ThumbListView::ThumbListView(LayoutNode* node) : ListControl(nullptr, nullptr, MainBrowserWnd::kIdList, node) {}

ThumbListView::~ThumbListView() = default;

// The same owner is kept twice: m_owner with its full type for the calls made here, and
// m_ownerListener for the base control.
void ThumbListView::SetOwner(MainBrowserWnd* owner, ListIndexSource* source) {
    m_owner = owner;
    m_ownerListener = owner;
    m_indexSource = source;
    SetPreviewSource(source);
}

// A node that was found is kept and returned from then on. A failed search is not remembered, so
// the next call tries again.
LayoutNode* ThumbListView::FindListNode() {
    if (m_listNode) return m_listNode;
    LayoutNode* own = GetLayoutNode();
    // The view's own layout node serves when it is itself the "ListView" node; otherwise the
    // current skin's "MainWnd" layout is searched at any depth.
    if (own && (own->type & 0xFFF) == kType && own->name && strcasecmp(own->name, "ListView") == 0) {
        m_listNode = own;
    } else if (Skin* skin = Framework().GetCurrentSkin()) {
        m_listNode = FindNodeDeep(FindSkinLayout(skin, "MainWnd"), "ListView", kType);
    }
    return m_listNode;
}

// Returns 0 and changes nothing when the skin has no list node. The view mode is read from the
// settings only when the page kind changes, so another collection on the same kind of page keeps
// the current mode.
BOOL ThumbListView::SetPage(int kind, ItemCollection* collection, LoaderThread* loader) {
    if (!FindListNode()) return 0;
    if (kind != m_pageKind) {
        m_pageKind = kind;
        BrowserSettings* settings = GetBrowserSettings();
        // Pages that walk the device's folders have a view mode setting of their own; the other
        // kinds share ListViewMode.
        const bool browse = kind == kPageDeviceRoot || kind == kPageFolder || kind == kPageBrowse ||
                            kind == kPageBrowseRecursive;
        const int mode = settings ? static_cast<int>(browse ? settings->ListBrowseMode : settings->ListViewMode)
                                  : kModeIcons;
        // No redraw is asked for here, since the item count is still that of the previous
        // collection and is set below.
        SetViewMode(mode, 0);
    }
    m_loader = loader;
    m_collection = collection;
    if (collection)
        SetItemCount(collection->GetCount(), 0, 0);
    else
        SetItemCount(0, -2, 0);
    // Comes last so that the loader sees the new item count.
    UpdateLoaderGeometry();
    return 1;
}

// Returns 1 even when no template fits; the old mode and template then stay in force, and only the
// flags, the optional redraw and the loader are seen to.
BOOL ThumbListView::SetViewMode(int mode, BOOL redraw) {
    LayoutNode* list = FindListNode();
    const bool home = m_pageKind == kPageHome;
    // These three pages have one look, so the requested mode is overridden before the template is
    // chosen.
    if (home || m_pageKind == kPageFavorites || m_pageKind == kPageMyAlbums) mode = kModeDetails;
    // A mode out of range, such as -1 or 7 from the settings, becomes plain icons.
    if (mode < kModeDetails || mode > kModeIconsDetails) mode = kModeIcons;
    // Five modes share two templates: 0 and 1 use "details", 2 to 4 use "icons". The icon modes
    // differ only in the text band and in what DrawCaption writes.
    const char* name = home ? "home" : (mode <= kModeMonths ? "details" : "icons");
    LayoutNode* templ = FindChildLayoutNode(list, name, LAYOUT_ROW_TEMPLATE, 0, 4095);
    // A skin without a "home" template shows the home page with the details rows.
    if (!templ && home) templ = FindChildLayoutNode(list, "details", LAYOUT_ROW_TEMPLATE, 0, 4095);
    if (templ) {
        m_viewMode = mode;
        // The nodes inside the template are looked up once for each change of template. The
        // progress node is only reset here, and ProgressNode finds it when a mark is first drawn.
        if (templ != m_templateLooked) {
            m_templateLooked = templ;
            m_border = FindKind(templ, "Border", kBorderKind);
            m_placeholder = FindKind(templ, "placeholder", kPictureKind);
            m_iconBackground = FindKind(templ, "iconbkgnd", kIconBackgroundKind);
            m_progress = nullptr;
            m_progressLooked = false;
        }
        // Setting the same node again keeps the metrics the band changed; read them afresh.
        ListControl::SetStyleNode(nullptr);
        ListControl::SetStyleNode(templ);
        // Called for its side effect: it fills m_thumbCell if that is still empty.
        if (mode >= kModeIcons) GetThumbCellSize(nullptr);
        // One text line takes 13 border widths and two take 26, so with a border of 2 pixels the
        // band is 26 or 52 pixels high. The other modes have no band.
        m_textBand = mode == kModeIconsNames ? 13 * Border() : mode == kModeIconsDetails ? 26 * Border() : 0;
        if (m_textBand > 0 && m_metrics.item[3] > 0) {
            // The cell grows by the band below the picture; the picture keeps its height.
            m_metrics.item[3] = static_cast<SHORT>(m_metrics.item[3] + m_textBand);
            // The caption begins where the picture ends: an image top of 4 and a picture height of
            // 96 put the text at 100.
            const SHORT pictureBottom = static_cast<SHORT>(m_metrics.image[1] + (m_imageSize.cy ? m_imageSize.cy : 0));
            m_metrics.text[1] = pictureBottom;
        }
        Relayout(0, -1);
    }
    // The home and Favorites pages carry the location-page flag, which is the
    // view's preview-indicator flag; every other page clears it.
    if (m_pageKind == kPageHome || m_pageKind == kPageFavorites)
        ModifyViewFlags(0, kLocationPage, 0);
    else
        ModifyViewFlags(kLocationPage, 0, 0);
    if (redraw) {
        Relayout(1, -1);
        UpdateHost();
    }
    UpdateLoaderGeometry();
    return 1;
}

// The size is worked out once and then kept, whatever the mode becomes. It is needed in the
// details modes too, where the icons template is not the one in use and has to be measured from
// its record. Returns out, which may be null.
SIZE* ThumbListView::GetThumbCellSize(SIZE* out) {
    if (m_thumbCell.cx <= 0) {
        if (m_viewMode >= kModeIcons && m_template && m_imageSize.cx > 0) {
            m_thumbCell = m_imageSize;
        } else if (LayoutNode* icons = FindChildLayoutNode(FindListNode(), "icons", LAYOUT_ROW_TEMPLATE, 0, 4095)) {
            // The picture part of the icons template, as the list would lay it out.
            ListTemplate data{};
            // The record holds two rectangles of four SHORTs each from byte 44 on: the item's
            // first, the picture's eight bytes later.
            const SHORT* image = reinterpret_cast<const SHORT*>(icons->record + 44 + 8);
            // Both rectangles take 16 bytes, so a shorter record is not read at all and the size
            // stays unknown.
            if (icons->length >= 44 + 16) {
                RECT view = m_view;
                // Before the first layout the view rectangle is empty, so the host's client area
                // stands in for it.
                if (view.right <= view.left) ::GetClientRect(m_host ? m_host->GetHandle() : nullptr, &view);
                RECT cell, picture;
                const SHORT* item = reinterpret_cast<const SHORT*>(icons->record + 44);
                // The order matters: the cell is resolved against the view, and the picture
                // against that cell.
                ResolveLayoutRect(&cell, item[0], item[1], item[2], item[3], &view);
                ResolveLayoutRect(&picture, image[0], image[1], image[2], image[3], &cell);
                // Only a picture with a width is kept. Otherwise m_thumbCell stays empty and the
                // next call measures again.
                if (picture.right - picture.left > 0)
                    m_thumbCell = SIZE{picture.right - picture.left, picture.bottom - picture.top};
            }
            (void)data;
        }
    }
    if (out) *out = m_thumbCell;
    return out;
}

SIZE ThumbListView::GetCellSize() {
    SIZE size{0, 0};
    GetThumbCellSize(&size);
    return size;
}

// Reports a speed only while the scroller is in motion; at rest the answer is 0, whatever speed
// the scroller still holds.
int ThumbListView::GetScrollSpeed() { return m_viewScroller.GetMotionState() ? m_viewScroller.GetSpeed() : 0; }

// Sets the loader's list to the same pointer again, which hands over the current geometry. This
// happens only while the loader already serves this view, so a view in the background cannot take
// it from another list. Both sides need the cast to LoaderList: it is the second base class, and
// its address differs from that of the view itself.
void ThumbListView::UpdateLoaderGeometry() {
    if (m_loader && reinterpret_cast<LoaderList*>(m_loader->GetInfo(1)) == static_cast<LoaderList*>(this))
        m_loader->SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(this)), nullptr);
}

void ThumbListView::UpdateVisibleRange(const POINT* point) {
    // The base call comes first, as the loader has to read the new range and not the old one.
    ListControl::UpdateVisibleRange(point);
    UpdateLoaderGeometry();
}

void ThumbListView::Layout(const RECT* parentRect, DWORD flags) {
    ListControl::Layout(parentRect, flags);
    UpdateLoaderGeometry();
}

BOOL ThumbListView::GetPictureRect(int row, RECT* out) const { return GetItemRect(row, out, kPicture); }

// Moves the picture of folder and album rows to the right end of the text in details templates.
// All other rows, parts and templates get the base control's rectangle.
BOOL ThumbListView::GetItemRect(int item, RECT* out, DWORD flags) const {
    const DWORD part = flags & 0xF;
    // The template's viewMode counts differently from m_viewMode: here 0 means icons, whereas
    // kModeDetails is also 0.
    const bool iconTemplate = m_template && m_templateData.viewMode == 0;
    if ((part != kPicture && part != kText) || !m_template || iconTemplate || !m_collection ||
        !IsContainerItem(m_collection->GetItem(item)))
        return ListControl::GetItemRect(item, out, flags);
    RECT whole;
    // Asks for the whole row by replacing the low four bits, the part, and keeping the caller's
    // other flags.
    if (!out || !ListControl::GetItemRect(item, &whole, (flags & ~0xFu) | kWhole)) return 0;
    const LONG b = Border();
    RECT box = whole;
    // With a border of 1, a row starting at 0, a text offset of 60 and a text width of 400, the
    // box runs from 376 to 456 over the full row height, and the text from 5 to 376.
    box.right = whole.left + m_textOffset.x + m_textSize.cx - 4 * b;
    box.left = box.right - 80 * b;
    if (part == kPicture) {
        *out = box;
    } else {
        // The text starts near the row's left edge and not at m_textOffset.x, because the picture
        // no longer stands before it.
        out->left = whole.left + 5 * b;
        out->right = box.left;
        out->top = whole.top + m_textOffset.y;
        out->bottom = out->top + m_textSize.cy;
    }
    return 1;
}

// Fills only the parts the mask asks for: 1 for text, 2 for lParam, 8 for the check state. For a
// row without an entry the record is left as it came.
void ThumbListView::GetDisplayInfo(ListDisplayInfo* info) {
    ImageItem* item = m_collection ? m_collection->GetItem(info->item) : nullptr;
    if (!item) return;
    if (info->mask & 1) {
        WCHAR text[MAX_PATH] = {};
        if (info->subItem == 0) {
            BrowserSettings* settings = GetBrowserSettings();
            // With this settings bit, files show their stored name. Folders, and entries without a
            // name, still show the title property.
            const bool extensions = settings && (settings->ReadFlags() & (1u << 26));
            if (extensions && item->m_kind != kItemFolder && item->m_name)
                lstrcpynW(text, item->m_name, MAX_PATH);
            else
                item->GetProperty(ImageItem::kPropertyTitle, text, 0);
        } else if (info->subItem == 1) {
            item->GetProperty(ImageItem::kPropertyInfoText, text, 0);
        }
        if (info->text && info->textMax > 0) lstrcpynW(info->text, text, info->textMax);
    }
    if (info->mask & 8) {
        // Bit 8 of the entry's flags is where the check state lives; SendNotify writes the same
        // bit when the user changes it.
        if (item->m_flags & 8)
            info->state |= LIST_STATE_CHECKED;
        else
            info->state &= ~LIST_STATE_CHECKED;
    }
    if (info->mask & 2) info->lParam = 1;
}

// Answers the two display-information messages from the collection and passes every other
// notification to the base control.
LRESULT ThumbListView::SendNotify(void* record) {
    const int code = static_cast<ListNotification*>(record)->code;
    if (code == LIST_SET_DISPLAY_INFO) {
        // The check box's new state comes as a display-information record.
        auto* n = static_cast<ListDisplayInfo*>(record);
        // The home page's rows take no check marks. The message counts as handled even when
        // nothing was stored.
        if (m_pageKind != kPageHome && (n->stateMask & LIST_STATE_CHECKED) && m_collection) {
            if (ImageItem* item = m_collection->GetItem(n->item)) {
                if (n->state & LIST_STATE_CHECKED)
                    item->m_flags |= 8;
                else
                    item->m_flags &= ~DWORD{8};
            }
        }
        return 1;
    }
    if (code == LIST_GET_DISPLAY_INFO) {
        if (!m_collection) return 0;
        GetDisplayInfo(static_cast<ListDisplayInfo*>(record));
        return 1;
    }
    return ListControl::SendNotify(record);
}

// Settles the marks of the visible thumbnails before the base control handles the new position.
BOOL ThumbListView::OnScrollerPosition(POINT point, int phase) {
    if (m_collection) {
        // These start values make the loop below empty when there is no owner to ask.
        int first = 0, last = -1;
        if (m_owner) m_owner->GetVisibleRange(&first, &last);
        const RECT view = GetListViewRect();
        for (int i = first; i <= last; ++i) {
            // Null means there is no thumbnail to look at. A surface that was returned stays
            // locked until the UnlockSurface at the end of the loop, so nothing may leave the loop
            // body in between.
            ImageSurface* thumbnail = m_collection->LockThumbnail(i);
            if (!thumbnail) continue;
            const DWORD flags = thumbnail->GetFlags();
            // A new thumbnail is drawn again, and so is a painted one whose row
            // the view cuts (its cell is drawn for the part that shows). A
            // painted row wholly in view keeps its pixels, which the scroll
            // moves: repainting every painted row redrew the whole view at
            // each step of a scroll.
            if (flags & MainBrowserWnd::kThumbMarks) {
                // The flags variable keeps the old marks, so the test for a new thumbnail below
                // still works after this line has replaced them.
                thumbnail->SetFlags((flags & ~MainBrowserWnd::kThumbMarks) | MainBrowserWnd::kThumbPainted);
                RECT row, inside;
                // A row from 440 to 520 in a view that ends at 480 meets it only down to 480, so
                // it counts as cut. So does a row without a rectangle or wholly outside the view.
                const bool cut = !GetItemRect(i, &row, kWhole) || !IntersectRect(&inside, &row, &view) ||
                                 !EqualRect(&inside, &row);
                if ((flags & MainBrowserWnd::kThumbNew) || cut) InvalidateItem(i, 0);
            }
            m_collection->GetItem(i)->UnlockSurface(thumbnail);
        }
        UpdateHost();
    }
    return ListControl::OnScrollerPosition(point, phase);
}

// The picture goes first because the plain icons mode writes a folder's caption over the lower
// part of the cell. The picture is skipped when the mask does not ask for it.
void ThumbListView::DrawItem(ListDisplayInfo* info, const RECT* clip) {
    if (info->item >= 0 && (info->mask & 2)) DrawThumbnail(info, clip);
    DrawCaption(info, clip);
}

LayoutNode* ThumbListView::ProgressNode() {
    // The flag, not the pointer, tells whether the search was made, so a template without such a
    // node is searched only once.
    if (!m_progressLooked) {
        m_progressLooked = true;
        m_progress = FindKind(m_templateLooked, "progress", kProgressKind);
    }
    return m_progress;
}

void ThumbListView::DrawCaption(ListDisplayInfo* info, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    ImageItem* item = m_collection ? m_collection->GetItem(info->item) : nullptr;
    // Without a skin or an entry the base control draws the row.
    if (!skin || info->item < 0 || !item) {
        ListControl::DrawItem(info, clip);
        return;
    }
    HDC dc = info->canvas ? info->canvas->GetMemoryDC() : nullptr;
    const int b = Border();
    const int style = GetTextStyle(info->item, 0);
    if (m_viewMode == kModeIcons) {
        // Only folders get a caption in plain icons.
        if (!IsContainerItem(item) || !dc) return;
        WCHAR text[MAX_PATH] = {};
        item->GetProperty(ImageItem::kPropertyTitle, text, 0);
        // The strip lies inside the cell: with a border of 1 and a cell bottom of 100 it runs from
        // 85 to 98, four pixels in from either side.
        RECT strip{info->itemRect.left + 4 * b, info->itemRect.bottom - 13 * b - 2 * b, info->itemRect.right - 4 * b,
                   info->itemRect.bottom - 2 * b};
        const COLORREF old = SetTextColor(dc, 0x505050);
        if (style) skin->DrawText(dc, style, text, -1, &strip, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | 0x800);
        // The device context belongs to the canvas and is used for later rows too, so its colour
        // has to be put back.
        SetTextColor(dc, old);
        return;
    }
    if (m_viewMode == kModeIconsDetails || m_viewMode == kModeIconsNames) {
        if (!dc) return;
        WCHAR text[MAX_PATH] = {};
        // Works on a copy, so the caller's record keeps its own mask and text buffer while the
        // name is fetched into the local one.
        ListDisplayInfo name = *info;
        name.mask = 1;
        name.subItem = 0;
        name.text = text;
        name.textMax = MAX_PATH;
        GetDisplayInfo(&name);
        RECT band{info->itemRect.left + b, info->itemRect.bottom - m_textBand, info->itemRect.right - b, 0};
        // Two lines share a band of 26 border widths: 12 for the name, then 13 for the size line.
        // A name alone takes all 13 of its band.
        band.bottom = band.top + (m_viewMode == kModeIconsDetails ? 12 : 13) * b;
        if (style) skin->DrawText(dc, style, text, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | 0x800);
        // The size line appears only once the picture's width is known.
        if (m_viewMode == kModeIconsDetails && item->m_record.facts.width > 0) {
            WCHAR size[MAX_PATH] = {};
            item->GetProperty(ImageItem::kPropertyShortInfo, size, 0);
            RECT line{band.left, band.bottom, band.right, band.bottom + 13 * b};
            const COLORREF old = SetTextColor(dc, 0x969696);
            if (style) skin->DrawText(dc, style, size, -1, &line, 0x21 | DT_VCENTER | 0x800 | 0x10000);
            SetTextColor(dc, old);
        }
        return;
    }
    ListControl::DrawItem(info, clip);
}

// Draws in layers: folder picture, thumbnail, background with placeholder if neither was drawn,
// error or progress mark, and the frame last so that nothing covers it.
void ThumbListView::DrawThumbnail(ListDisplayInfo* info, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    Canvas* canvas = info->canvas;
    if (!skin || !canvas || !m_collection) return;
    ImageItem* item = m_collection->GetItem(info->item);
    if (!item) return;
    const int b = Border();
    const bool iconTemplate = m_template && m_templateData.viewMode == 0;
    const bool selected = (info->state & 3) != 0;
    int border = 1;
    int percent = 0;
    // The loader reports progress for one row at a time, so the others keep 0 and show no
    // percentage.
    if (m_loader && m_loader->GetInfo(3) == info->item) percent = static_cast<int>(m_loader->GetInfo(4));
    RECT cell = info->pictureRect;
    // A template without a picture part leaves this rectangle empty; the whole row then serves as
    // the cell.
    if (cell.right <= cell.left || cell.bottom <= cell.top) cell = info->itemRect;
    bool drawn = false;
    if (iconTemplate) {
        // Only icon templates show the selection as a thick frame; in the others the frame stays
        // one pixel wide.
        if (selected) border = 3 * b;
        if (item->m_kind == kItemFolder && m_owner) {
            if (ImageSurface* folder = m_owner->GetFolderImage()) {
                const int w = folder->GetWidth(), h = std::abs(folder->GetHeight());
                RECT source{0, 0, std::min<LONG>(w, cell.right - cell.left), std::min<LONG>(h, cell.bottom - cell.top)};
                POINT at{cell.left + (cell.right - cell.left - source.right) / 2,
                         cell.top + (cell.bottom - cell.top - source.bottom) / 2};
                canvas->DrawBitmap(&at, folder->GetBitmap(), &source, DRAW_KEY_FROM_COLOUR, 0xFF00FF, 255);
                drawn = true;
                if (border < 2) border = 0;
                // A folder's own thumbnail, drawn next, sits lower so that the top of the folder
                // picture shows above it. The frame at the end follows the moved cell as well.
                cell.top += (m_viewMode == kModeIcons ? 2 : 7) * b;
            }
        }
    }
    bool painted = false;
    ImageSurface* thumbnail = item->LockThumbnail();
    if (thumbnail) {
        if (thumbnail->HasBitmap()) {
            const DWORD marks = thumbnail->GetFlags();
            // A new thumbnail is drawn only when the update covers all of its cell that can be seen (a
            // cell of a partly shown row is cut by the list's view).
            RECT meet, seen;
            const RECT& update = canvas->GetClip();
            // A cell outside the view is compared in full, as there is no visible part to go by.
            if (!IntersectRect(&seen, &cell, &GetListViewRect())) seen = cell;
            const bool whole = IntersectRect(&meet, &seen, &update) && EqualRect(&meet, &seen);
            // A new thumbnail that the update covers only in part is left for later: painted stays
            // false, its mark stays, and the background is drawn for now.
            if (!(marks & MainBrowserWnd::kThumbNew) || whole) {
                const int rotation = item->m_record.facts.rotation;
                // Declared at this level because shown may point to it until DrawBitmap is done.
                // If the turned copy cannot be made, the thumbnail is shown as it is.
                ImageSurface turned;
                ImageSurface* shown = thumbnail;
                if (rotation > 0 &&
                    thumbnail->CreateScaledRotated(&turned, 1.0, rotation * 100, nullptr, nullptr, 0, nullptr, nullptr) == 0)
                    shown = &turned;
                {
                    const int w = shown->GetWidth(), h = std::abs(shown->GetHeight());
                    const LONG cw = cell.right - cell.left, ch = cell.bottom - cell.top;
                    RECT source{0, 0, std::min<LONG>(w, cw), std::min<LONG>(h, ch)};
                    // Cut a larger thumbnail around its centre.
                    OffsetRect(&source, std::max<LONG>(0, (w - cw) / 2), std::max<LONG>(0, (h - ch) / 2));
                    // Works with the offset above: 200 pixels in a cell of 120 show columns 40 to
                    // 160 from the cell's edge, while 80 pixels are shown whole, 20 in from the
                    // edge.
                    POINT at{cell.left + std::max<LONG>(0, (cw - w) / 2), cell.top + std::max<LONG>(0, (ch - h) / 2)};
                    const bool keyed = (marks & MainBrowserWnd::kThumbNew) && shown->GetBitsPerPixel() != 32;
                    canvas->DrawBitmap(&at, shown->GetBitmap(), &source, keyed ? DRAW_KEY_FROM_COLOUR : 0, 0xFF00FF, 255);
                }
                // This flag removes the thin frame but leaves the thick one of a selected row.
                if (marks & 0x40000000) border = border < 2 ? 0 : border;
                painted = true;
                drawn = true;
                percent = 0;
            }
        } else if (item->m_state != 0) {
            // An entry whose load ended without a picture counts as painted, so its marks are
            // cleared as well.
            painted = true;
        }
        if (painted) thumbnail->SetFlags((thumbnail->GetFlags() & ~MainBrowserWnd::kThumbMarks) |
                                         (thumbnail->HasBitmap() ? MainBrowserWnd::kThumbPainted : 0));
        // The surface must not be used after this, which is why the marks are written first.
        item->UnlockSurface(thumbnail);
    }
    const DWORD state = item->m_state;
    if (!drawn && (m_pageKind == kPageHome || !painted || state != 0)) {
        if (m_iconBackground && m_iconBackground->content)
            skin->DrawResource(canvas, m_iconBackground->content, &cell, -1);
        else
            canvas->FillRect(&cell, 0xFFFAFAFA);
        // The placeholder stands for an entry still waiting; once a percentage or a load state is
        // there, the mark below takes its place.
        if (state == 0 && percent <= 0 && m_placeholder && m_placeholder->content) {
            RECT box = cell;
            // Falls back to the whole cell when the node's rectangle cannot be computed.
            if (!skin->ComputeRect(m_placeholder, &box, &cell, Framework().GetOrientation())) box = cell;
            skin->DrawResource(canvas, m_placeholder->content, &box, -1);
        }
    }
    // Load error or progress over the cell.
    WCHAR mark[16] = {};
    // An entry with nothing to show is no error, so it gets no exclamation mark.
    if (state != 0 && state != ImageItem::kStateNothingToShow)
        lstrcpynW(mark, u"!", 16);
    else if (!painted && percent > 0)
        swprintf(mark, 16, u"%d%%", percent);
    if (mark[0]) {
        LayoutNode* progress = ProgressNode();
        if (progress && progress->textEntry && canvas->GetMemoryDC()) {
            RECT box = cell;
            skin->DrawText(canvas->GetMemoryDC(), progress->textEntry, mark, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    if (m_border && border > 0) {
        DWORD colour = skin->GetColor(m_border->content);
        // A thick frame means a selected row, so it takes the template's selection colour for a
        // focused or unfocused list. If the skin has none, the normal border colour stays.
        if (border > 1) {
            const int selectedEntry =
                (m_style & ELEMENT_FOCUSED) ? m_templateData.selectedFocused : m_templateData.selectedUnfocused;
            const DWORD picked = selectedEntry ? skin->GetColor(selectedEntry) : SKIN_NO_COLOUR;
            if (picked != SKIN_NO_COLOUR) colour = picked;
        }
        // Nested one-pixel frames, each one further inside.
        if (colour != SKIN_NO_COLOUR) canvas->DrawFrame(&cell, colour, border);
    }
    (void)clip;
}
