/*
 * Builds and keeps lookup tables that apply gamma, brightness, contrast and inversion to red,
 * green and blue values. The tables are made at the first request, under one lock shared by all
 * objects, and then handed out without locking. New settings recompute them in place if they
 * exist; otherwise they are only stored for that first request.
 */
#include "imaging/ColorAdjustTable.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "base/Allocator.h"

namespace {

// One channel's 256 entries and its margins, at table - 384 .. table + 639.
void ComputeChannel(BYTE* table, int gamma, int contrast, int brightness, bool invert) {
    // The factor is 1 / 127.5, so gamma 0 gives an exponent of 1 and leaves values as they are. A
    // gamma of -128 would make g slightly negative; it is held at 0, and the infinite exponent
    // then sends everything below 255 to 0.
    float g = static_cast<float>(gamma) * 0.007843138f + 1.0f;
    if (g < 0.0f) g = 0.0f;
    const double e = 1.0 / static_cast<double>(g);
    const float k = static_cast<float>(contrast), t = static_cast<float>(brightness);
    // Contrast k stretches the range k to 255 - k over the full scale. With k = 50 the span is
    // 155, so 50 maps to 0 and 205 to 255. For signed-byte contrasts the span is at least 255 - 2
    // * 127 = 1, so the division is never by zero.
    const float span = 255.0f - 2.0f * k;
    for (int x = 0; x < 256; ++x) {
        const float y = static_cast<float>(std::pow(x / 255.0, e) * 255.0 + 0.5);
        float z = (y + t - k) * 255.0f / span;
        if (z > 255.0f) z = 255.0f;
        if (z < 0.0f) z = 0.0f;
        const int v = static_cast<int>(z);
        table[x] = static_cast<BYTE>(invert ? 255 - v : v);
    }
    // The margins repeat the end values, so an index from -384 to 639 can be looked up without
    // clamping it first.
    std::memset(table - ColorAdjustTable::kMargin, table[0], ColorAdjustTable::kMargin);
    std::memset(table + 256, table[255], ColorAdjustTable::kMargin);
}

}  // namespace

void ComputeColorAdjustTables(BYTE* table, const ColorSettings& s, int bias) {
    const bool inv = s.invert != 0;
    const int red = s.gammaRed + bias, green = s.gammaGreen + bias, blue = s.gammaBlue + bias;
    ComputeChannel(table, red, s.contrast, s.brightness, inv);
    // The bias is the same for all channels, so comparing the plain gammas is enough. The copies
    // start at the margin to bring both margins along.
    if (s.gammaRed == s.gammaGreen && s.gammaRed == s.gammaBlue) {
        const int span = 256 + 2 * ColorAdjustTable::kMargin;
        std::memcpy(table + ColorAdjustTable::kGreenOffset - ColorAdjustTable::kMargin,
                    table - ColorAdjustTable::kMargin, span);
        std::memcpy(table + ColorAdjustTable::kBlueOffset - ColorAdjustTable::kMargin,
                    table - ColorAdjustTable::kMargin, span);
        return;
    }
    ComputeChannel(table + ColorAdjustTable::kGreenOffset, green, s.contrast, s.brightness, inv);
    ComputeChannel(table + ColorAdjustTable::kBlueOffset, blue, s.contrast, s.brightness, inv);
}

ColorAdjustTable::ColorAdjustTable(int gamma, int contrast, int brightness, DWORD invert) {
    m_settings.gammaRed = m_settings.gammaGreen = m_settings.gammaBlue = static_cast<INT8>(gamma);
    m_settings.contrast = static_cast<INT8>(contrast);
    m_settings.brightness = static_cast<INT8>(brightness);
    m_settings.invert = invert;
}

ColorAdjustTable::ColorAdjustTable(const ColorSettings& settings) : m_settings(settings) {}

ColorAdjustTable::~ColorAdjustTable() { FreeTables(); }

bool ColorAdjustTable::SettingsEqual(const ColorSettings& a, const ColorSettings& b) {
    return a.gammaRed == b.gammaRed && a.gammaGreen == b.gammaGreen && a.gammaBlue == b.gammaBlue &&
           a.contrast == b.contrast && a.brightness == b.brightness && a.invert == b.invert;
}

BOOL ColorAdjustTable::Build(const ColorSettings& settings, BOOL force) {
    if (!force && SettingsEqual(settings, m_settings)) return 0;
    m_settings = settings;
    // Without a block there is nothing to refresh; EnsureTables computes from the stored settings
    // later.
    if (m_block) Compute();
    return 1;
}

void ColorAdjustTable::Compute() { ComputeColorAdjustTables(m_table, m_settings, m_gammaBias); }

namespace {
std::mutex g_tablesMade;
}

BYTE* ColorAdjustTable::EnsureTables() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished tables.
    if (BYTE* ready = m_ready.load(std::memory_order_acquire)) return ready;
    std::lock_guard<std::mutex> guard(g_tablesMade);
    // Tested again under the lock, since another thread may have built the tables while this one
    // waited. A failed allocation leaves the object unbuilt, and the next call tries again.
    if (!m_block) {
        Allocator* allocator = GetCurrentAllocator();
        BYTE* block = static_cast<BYTE*>(allocator->AllocAligned(kBlockSize, 4));
        if (!block) return nullptr;
        m_block = block;
        m_blockAllocator = allocator;
        m_table = m_block + kMargin;
        Compute();
    }
    m_ready.store(m_table, std::memory_order_release);
    return m_table;
}

// Pointers given out by GetChannelTables are invalid after this. A later request builds new
// tables.
void ColorAdjustTable::FreeTables() {
    std::lock_guard<std::mutex> guard(g_tablesMade);
    m_ready.store(nullptr, std::memory_order_release);
    if (!m_block) return;
    // The Allocator that gave the block takes it back, even if the current
    // one changed in between.
    m_blockAllocator->FreeAligned(m_block);
    m_block = m_table = nullptr;
    m_blockAllocator = nullptr;
}

ChannelTables ColorAdjustTable::GetChannelTables() {
    BYTE* t = EnsureTables();
    if (!t) return {};
    return {t, t + kGreenOffset, t + kBlueOffset};
}
