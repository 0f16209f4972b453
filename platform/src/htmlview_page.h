#pragma once
// The HTML control's pages: fetching a page with its style sheets and
// pictures (on the loader thread), and the laid-out document painted with
// GDI (on the window's thread).

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/gdi.h"
#include "platform/types.h"

namespace platform::html {

// Bounds on what one page may bring in.
constexpr size_t kMaxPageBytes = 2u << 20;
constexpr size_t kMaxResourceBytes = 4u << 20;
constexpr size_t kMaxTotalBytes = 16u << 20;
constexpr int kMaxResources = 64;

// A page and what it refers to, as fetched.
struct Resources {
    Resources() = default;
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    std::string address;                         // the page's address after redirects, normalised
    std::string html;                            // UTF-8
    bool loaded = false;                         // false: html is the error page
    std::map<std::string, std::string> styles;   // style sheet text by resolved address
    std::map<std::string, HBITMAP> images;       // decoded pictures by resolved address (owned; null = failed)
    size_t totalBytes = 0;
    int fetches = 0;
};

// An address as the control works with it: device paths ("\dir\page.htm")
// and file: addresses become "file:///dir/page.htm"; others stay as given.
std::string NormaliseAddress(const std::string& address);
// reference resolved against base (both normalised addresses).
std::string ResolveAddress(const std::string& base, const std::string& reference);
// The device path of a file: address, empty for any other.
std::u16string DevicePathOf(const std::string& address);
// Text bytes of a page as UTF-8: byte-order marks read, UTF-16 converted,
// bytes that are not UTF-8 taken as Latin-1.
std::string PageTextAsUtf8(const std::string& bytes);

// Fetches the page at address with its style sheets and pictures. Never
// null: a page that could not be fetched gives the error page.
std::shared_ptr<Resources> LoadPage(const std::string& address, const std::atomic<bool>& cancelled);

class Document {
public:
    explicit Document(std::shared_ptr<Resources> resources);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Lays the page out for a view of this size; false without a document.
    bool Layout(int width, int height);
    int Height() const;
    int Width() const;
    // Paints the page scrolled down by scrollY into the clip (client coordinates).
    void Draw(HDC dc, int scrollY, const RECT& clip);
    // A press and release at client coordinates; answers the resolved address
    // of the link released on, or an empty text.
    void Press(int x, int y, int scrollY);
    std::string Release(int x, int y, int scrollY);
    const std::string& Title() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::html
