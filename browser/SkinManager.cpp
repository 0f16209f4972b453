/*
 * Ties the choice of a skin to the life of the imaging services. Construction makes the object the
 * current skin and starts imaging; LoadChosenSkin then picks a package and falls back to the
 * default one. The factory handed to Load turns layout node types into elements through
 * CreateControl. One process-wide flag pairs the start of imaging with its stop.
 */
#include "browser/SkinManager.h"

#include <new>

#include "base/ResourceStrings.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/EditElement.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HtmlViewElement.h"
#include "gui/ImageView.h"
#include "gui/ListControl.h"
#include "gui/PictureElement.h"
#include "gui/SkinFiles.h"
#include "gui/SliderElement.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImagingContext.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "platform/wstring.h"

const WCHAR SkinManager::kSkinKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\";

namespace {

// Set while this program's imaging services run; guards both ends.
bool g_imageServices = false;

// A scheme whose window background is dark and whose text is not.
bool IsDarkColourScheme() {
    // The mask drops the low four bits of each channel, so a near-black 0x0A0A0A counts as black
    // while 0x101010 does not.
    const DWORD window = GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG) & 0xF0F0F0;
    const DWORD text = GetSysColor(COLOR_WINDOWTEXT | SYS_COLOR_INDEX_FLAG) & 0xF0F0F0;
    return window == 0 && text != 0;
}

}  // namespace

BOOL InitImageServices(void*, LowMemoryHandler lowMemory, void* context) {
    if (g_imageServices) return 1;
    g_imageServices = true;
    Allocator* allocator = InitImaging(nullptr, lowMemory, context);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* slash = wcsrchr(path, u'\\');
    const WCHAR kPlugin[] = u"ZImgFmts.dll";
    const size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    // The strict comparison leaves room for the terminator. Without a backslash in the module
    // path, folder is 0 and the bare file name is tried.
    if (folder + wcslen(kPlugin) < MAX_PATH) {
        wcscpy(path + folder, kPlugin);
        if (platform::ModuleFileExists(path))
            RegisterImageFormatModule(path, kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator));
    }
    return 1;
}

void ShutdownImageServices() {
    if (!g_imageServices) return;
    // The registry goes before the imaging engine, whose allocator was handed to the registered
    // format module.
    DestroyImageFormatRegistry();
    ShutdownImaging();   // frees the scaler workspaces first
    g_imageServices = false;
}

BOOL ImageServicesRunning() { return g_imageServices; }

SkinManager::SkinManager(LowMemoryHandler lowMemory, void* context) {
    Framework().SetCurrentSkin(this);
    if (Allocator* allocator = GetAllocator()) allocator->SetLowMemoryHandler(lowMemory, context);
    InitImageServices(nullptr, lowMemory, context);
}

SkinManager::~SkinManager() {
    // Cached pictures are released through the current skin.
    Framework().SetCurrentSkin(this);
    // The allocator's handler is cleared last, so it is still in place while imaging shuts down.
    ShutdownImageServices();
    if (Allocator* allocator = GetAllocator()) allocator->SetLowMemoryHandler(nullptr, nullptr);
}

BOOL SkinManager::LoadChosenSkin() {
    WCHAR name[128] = {};
    AccessSkinSetting(kSkinKey, name, 128, FALSE);
    bool automatic = false;
    // Only an empty setting lets the colour scheme decide; a stored name wins even under a dark
    // scheme.
    if (!name[0] && IsDarkColourScheme()) {
        wcscpy(name, u"Black");
        automatic = true;
    }
    if (!name[0]) return Load(nullptr, &m_factory);
    // A width of 480 or more takes the VGA package: for the name Black, 240 gives Black.zpk and
    // 480 gives Black.VGA.zpk.
    const WCHAR* suffix = GetSystemMetrics(SM_CXSCREEN) < 480 ? u".zpk" : u".VGA.zpk";
    WCHAR package[160] = {};
    swprintf(package, 160, u"%s%s", name, suffix);
    if (Load(package, &m_factory)) {
        // Stored only once the package has loaded, so a failed Black package leaves the setting
        // empty and the scheme is examined again next time.
        if (automatic) AccessSkinSetting(kSkinKey, name, 128, TRUE);
        return 1;
    }
    return Load(nullptr, &m_factory);
}

Element* SkinManager::CreateControl(UINT type, UINT stringId, LayoutNode* node) {
    WCHAR text[256] = {};
    // Only these two types take their text ready loaded; EditElement gets the string id itself.
    if (stringId && (type == ButtonElement::kType || type == 2073)) LoadResString(stringId, text, 256, nullptr);
    switch (type) {
    case 2048: return new (std::nothrow) Element(nullptr, type, node);
    case 2052: return new (std::nothrow) ListControl(nullptr, nullptr, type, node);
    case 2070: return ButtonElement::ButtonElementForNode(nullptr, type, stringId ? text : nullptr,
                                                          ButtonElement::kNoColour, 0, node);
    case 2071: return new (std::nothrow) TabBar(nullptr, type, node);
    case 2073: return new (std::nothrow) TextElement(node, nullptr, type, stringId ? text : nullptr);
    case 2074: return new (std::nothrow) EditElement(nullptr, type, node, stringId);
    case 2075: return new (std::nothrow) SliderElement(nullptr, type, node);
    case 2076: return new (std::nothrow) PictureElement(nullptr, type, node);
    case 2077: return new (std::nothrow) ImageView(nullptr, type, node);
    case 2078: return new (std::nothrow) Dialog(nullptr, type, node);
    case 2081: return new (std::nothrow) HtmlViewElement(node, nullptr, type);
    default: return nullptr;
    }
}
