#pragma once

#include <memory>

namespace iplug::igraphics {

// A parsed SVG image; empty when the file was missing or unreadable. Copies share the parsed document.
class ISVG {
  public:
    struct Document;

    ISVG() = default;
    explicit ISVG(std::shared_ptr<Document> document);

    bool IsValid() const { return mDocument != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // Intrinsic size in px (0 when empty).
    float W() const;
    float H() const;
    Document* GetDocument() const { return mDocument.get(); }

    // Parses a file; an empty ISVG when it cannot be read or parsed.
    static ISVG FromFile(const char* path, float dpi = 72.f);

  private:
    std::shared_ptr<Document> mDocument;
};

}  // namespace iplug::igraphics
