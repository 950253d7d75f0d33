/*
 * Stores text in a std::string; the formatting calls run vsnprintf twice, once to size and once to
 * write, under a thread-local switch to the C locale that is undone afterwards.
 */
#include "platform/wdl/wdl_string.hpp"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One "C" locale for every formatting call, made once.
locale_t cLocale() {
    // A function-local static, so the locale is created once even with several threads calling.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

std::size_t limited(const char* text, int maxLength) {
    const std::size_t length = std::strlen(text);
    return maxLength > 0 && std::size_t(maxLength) < length ? std::size_t(maxLength) : length;
}

}  // namespace

void WDL_String::Set(const char* text, int maxLength) {
    if (!text) {
        text_.clear();
        return;
    }
    text_.assign(text, limited(text, maxLength));
}

void WDL_String::Append(const char* text, int maxLength) {
    if (text) text_.append(text, limited(text, maxLength));
}

void WDL_String::SetLen(int length) { text_.resize(std::size_t(length > 0 ? length : 0), ' '); }

void WDL_String::formatInto(bool append, int maxLength, const char* format, va_list args) {
    const locale_t previous = uselocale(cLocale());
    va_list copy;
    // The sizing call consumes its va_list, so it gets a copy and args stays fresh for the writing
    // call.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string formatted;
    // A negative result (format error) or empty output leaves the text empty.
    if (needed > 0) {
        std::vector<char> buffer(std::size_t(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        formatted.assign(buffer.data(), std::size_t(needed));
    }
    uselocale(previous);
    // Cut after formatting: "3.14159" with maxLength 4 becomes "3.14".
    if (maxLength > 0 && formatted.size() > std::size_t(maxLength)) formatted.resize(std::size_t(maxLength));
    if (append) {
        text_ += formatted;
    } else {
        text_ = std::move(formatted);
    }
}

void WDL_String::SetFormatted(int maxLength, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(false, maxLength, format, args);
    va_end(args);
}

void WDL_String::AppendFormatted(int maxLength, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(true, maxLength, format, args);
    va_end(args);
}
