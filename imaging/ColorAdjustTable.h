#pragma once
#include <atomic>

#include "imaging/ColorSettings.h"
#include "imaging/PixelRect.h"
#include "platform/types.h"

class Allocator;

// Gamma, contrast, brightness and negative as three 256-entry lookup tables
// (red, green, blue), each with 384 clamp bytes on both sides so that pixel
// routines may index them from -384 to 639 without clamping.
class ColorAdjustTable {
public:
    static constexpr int kMargin = 384;
    static constexpr int kBlockSize = 3072;
    static constexpr int kGreenOffset = 1024;
    static constexpr int kBlueOffset = 2048;

    ColorAdjustTable(int gamma, int contrast, int brightness, DWORD invert);
    explicit ColorAdjustTable(const ColorSettings& settings);   // FromSettings
    ~ColorAdjustTable();

    static bool SettingsEqual(const ColorSettings& a, const ColorSettings& b);

    // Takes new settings; 0 when they equal the stored ones and force is 0.
    // Recomputes existing tables in place.
    BOOL Build(const ColorSettings& settings, BOOL force);
    // The red table (green at +1024, blue at +2048), made on first use (once,
    // when several threads ask at the same time); null when its memory cannot
    // be had.
    BYTE* EnsureTables();
    void FreeTables();

    const ColorSettings& GetSettings() const { return m_settings; }
    int GetGammaBias() const { return m_gammaBias; }
    void SetGammaBias(int bias) { m_gammaBias = bias; }   // takes effect on the next Build
    bool HasTables() const { return m_block != nullptr; }
    // The three tables as ChannelTables (made on first use; nulls when that fails).
    ChannelTables GetChannelTables();

    ColorAdjustTable(const ColorAdjustTable&) = delete;
    ColorAdjustTable& operator=(const ColorAdjustTable&) = delete;

private:
    void Compute();

    ColorSettings m_settings;
    BYTE* m_block = nullptr;
    BYTE* m_table = nullptr;
    std::atomic<BYTE*> m_ready{nullptr};   // m_table once computed
    int m_gammaBias = 0;
    Allocator* m_blockAllocator = nullptr;   // gives the block back
};

// Computes the three tables with their margins at table - 384 .. table + 2687.
void ComputeColorAdjustTables(BYTE* table, const ColorSettings& settings, int gammaBias);
