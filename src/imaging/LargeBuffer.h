#pragma once
// An uninitialised byte buffer for whole pictures and files.  Big ones are mapped on their own and
// advised to use transparent huge pages: the buffers of one 12 MP photo would otherwise cost
// thousands of page faults, a good part of a turn's time on a virtual machine.
#include <cstddef>

namespace zsv::imaging {

class LargeBuffer {
public:
    enum class Fill {
        Lazy,     // pages appear as they are first touched (for worst-case sized outputs)
        Populate, // all pages mapped at once (for buffers that will be written through)
    };

    LargeBuffer() = default;
    // Throws std::bad_alloc.
    explicit LargeBuffer(std::size_t size, Fill fill = Fill::Populate);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr; // null when data_ came from operator new[]
    std::size_t mappingSize_ = 0;
};

} // namespace zsv::imaging
