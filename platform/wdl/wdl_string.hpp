#pragma once

#include <cstdarg>
#include <string>

// A growable text. SetFormatted formats like printf but always in the "C" locale, whatever the process uses.
class WDL_String {
  public:
    WDL_String() = default;
    explicit WDL_String(const char* text) { Set(text); }

    // Copies at most maxLength bytes of text (0 or less: all of it); null sets the empty text.
    void Set(const char* text, int maxLength = 0);
    void Append(const char* text, int maxLength = 0);
    // Formats at most maxLength bytes (cut at a character boundary is not attempted: the caller's formats are
    // ASCII); maxLength 0 or less means no limit.
    void SetFormatted(int maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void AppendFormatted(int maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const char* Get() const { return text_.c_str(); }
    int GetLength() const { return int(text_.size()); }
    void SetLen(int length);

  private:
    void formatInto(bool append, int maxLength, const char* format, va_list args);

    std::string text_;
};
