#include <cstdint>

#include "Graphics.h"

namespace pg {

int32_t MulDiv(int32_t x, int32_t y, int32_t z) {
    if (z == 0) return -1;
    int64_t product = int64_t{x} * y;
    int64_t divisor = z;
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    // Half the divisor pushed away from zero, then truncation: halves round away from zero.
    const int64_t result = product >= 0 ? (product + divisor / 2) / divisor : (product - divisor / 2) / divisor;
    // A result that does not fit (including the most negative value) reads as -1.
    if (result > INT32_MAX || result < -int64_t{INT32_MAX}) return -1;
    return static_cast<int32_t>(result);
}

}  // namespace pg
