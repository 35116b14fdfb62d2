// Large buffers: their first touch costs a page fault per 4 KiB page, about
// a fifth of the speed of filling them with 2 MiB transparent huge pages.
#pragma once

#include <cstddef>

namespace brenvik {

// Asks for transparent huge pages over the 2 MiB-aligned part of
// [data, data + size) (madvise MADV_HUGEPAGE); buffers below 4 MiB and
// systems that refuse are left as they are. The contents do not change.
void adviseHugePages(void* data, std::size_t size);

}  // namespace brenvik
