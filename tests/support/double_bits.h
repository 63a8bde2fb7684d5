// A double's bits and back, for tests that compare results to the last bit
// and fill outputs with markers no arithmetic writes.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
