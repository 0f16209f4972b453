#pragma once
// The photo browser's skin: the loaded package with the program's element
// factory, the choice of the package (the stored name, the dark variant for
// a dark colour scheme, the package of the screen size) and the start and
// stop of the imaging services, which live exactly as long as it does.
#include "base/Allocator.h"
#include "gui/ElementFactory.h"
#include "gui/Skin.h"

class SkinManager : public Skin {
public:
    // The key whose value "Skin" names the chosen skin.
    static const WCHAR kSkinKey[];

    // Becomes the current skin; the handler (with its context) is called by
    // the skin's allocator and the imaging engine when memory runs out.
    SkinManager(LowMemoryHandler lowMemory, void* context);
    ~SkinManager() override;

    // Loads the stored skin (or "Black" under a dark colour scheme, then
    // stored), else the default skin; 1 when a skin was loaded.
    BOOL LoadChosenSkin();
    // The element of a layout node's type code; 0 for types the program
    // does not make (the node is skipped).
    Element* CreateControl(UINT type, UINT stringId, LayoutNode* node);

    ElementFactory* GetFactory() { return &m_factory; }

private:
    class Factory : public ElementFactory {
    public:
        explicit Factory(SkinManager* owner) : m_owner(owner) {}
        Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
            return m_owner->CreateControl(type, stringId, node);
        }

    private:
        SkinManager* m_owner;
    };
    Factory m_factory{this};
};

// Starts the imaging engine once per process with the low-memory handler and
// registers "ZImgFmts.dll" when it lies beside the program. Answers 1.
BOOL InitImageServices(void* reserved, LowMemoryHandler lowMemory, void* context);
// Undoes InitImageServices (only when it ran).
void ShutdownImageServices();
// 1 while the imaging services started by InitImageServices run.
BOOL ImageServicesRunning();
