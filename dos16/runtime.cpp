// The only outside symbols the compiled programs need: the compiler emits calls to these for
// block copies and clears it does not inline.
#include <cstddef>

extern "C" {

void* memset(void* dest, int value, std::size_t count) {
    auto* d = static_cast<unsigned char*>(dest);
    for (std::size_t i = 0; i < count; ++i)
        d[i] = static_cast<unsigned char>(value);
    return dest;
}

void* memcpy(void* dest, const void* src, std::size_t count) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    for (std::size_t i = 0; i < count; ++i)
        d[i] = s[i];
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t count) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (std::size_t i = 0; i < count; ++i)
            d[i] = s[i];
    } else {
        for (std::size_t i = count; i > 0; --i)
            d[i - 1] = s[i - 1];
    }
    return dest;
}

} // extern "C"
