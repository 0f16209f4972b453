#pragma once
// The device chooser of an infrared or Bluetooth send ("OBEXDialog"): a list
// that starts with "Searching..." (and, for Bluetooth, the device used last)
// and fills with the devices the discovery thread finds; "Send" takes the
// selected device, "Back" gives up. Rows own their transports until one is
// chosen.
#include <string>
#include <vector>

#include "gui/Dialog.h"
#include "sharing/ObexDiscovery.h"

class ListControl;
class ObexTransport;
struct BindingEntry;

constexpr UINT OBEXCHOOSER_LIST_ID = 1000;
constexpr UINT IDS_OBEX_SEARCHING = 4397;
constexpr UINT IDS_OBEX_RECENTLY_USED = 4291;

class ObexChooser : public Dialog {
public:
    explicit ObexChooser(int kind);
    ~ObexChooser() override;

    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // One found device (owned from here on); duplicates of a listed address are deleted.
    void OnDeviceFound(ObexTransport* transport);

    // The chosen transport, taken out of its row; 0 until chosen.
    ObexTransport* TakeChosen();
    ObexDiscovery& GetDiscovery() { return m_discovery; }
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const std::u16string& GetRowLabel(int row) const { return m_rows[static_cast<size_t>(row)].label; }
    ObexTransport* GetRowTransport(int row) const { return m_rows[static_cast<size_t>(row)].transport; }
    ListControl* GetList() const { return m_list; }

    ObexChooser(const ObexChooser&) = delete;
    ObexChooser& operator=(const ObexChooser&) = delete;

private:
    struct Row {
        ObexTransport* transport;   // 0 for the placeholder
        std::u16string label;
    };
    void SelectRow(int row);
    void FreeRows();
    void DropPendingDevices();

    ObexDiscovery m_discovery;
    ObexTransport* m_chosen = nullptr;
    ListControl* m_list = nullptr;
    std::vector<Row> m_rows;
    HWND m_window = nullptr;
};

// The last Bluetooth device chosen in this run (name and address; 0 = none).
void RememberLastDevice(const ObexDiscovery& discovery, ObexTransport* transport);
ObexTransport* MakeLastDeviceTransport(const ObexDiscovery& discovery);
void ForgetLastDevice();
