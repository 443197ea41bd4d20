#include "detect/paged_check.h"

#include "detect/image_view.h"

#include <optional>

bool PagedBytes::Load(Slot& slot, int64_t start)
{
    const int64_t read = m_file.ReadAt(start, slot.data.data(), kPageSize);
    if (read < 0 || read > kPageSize) {
        slot.start = -1;
        slot.length = 0;
        return false;
    }
    slot.start = start;
    slot.length = static_cast<uint32_t>(read);
    return true;
}

int64_t PagedBytes::LoadFirstPage()
{
    if (!Load(m_slots[0], 0))
        return -1;
    return m_slots[0].length;
}

const uint8_t* PagedBytes::At(int64_t offset, uint32_t count)
{
    if (offset < 0 || count > kPageSize)
        return nullptr;
    for (Slot& slot : m_slots)
        if (slot.start >= 0 && offset >= slot.start && offset + count <= slot.start + slot.length)
            return slot.data.data() + (offset - slot.start);

    // Pages are aligned, except that a value straddling a page boundary gets
    // a window of its own starting where it starts.
    int64_t start = offset - offset % kPageSize;
    if (offset + count > start + kPageSize)
        start = offset;
    Slot& slot = m_slots[m_nextVictim];
    m_nextVictim = m_nextVictim + 1 == kSlots ? 1 : m_nextVictim + 1;
    // A short read inside the size taken at the start: the file shrank.
    if (!Load(slot, start) || offset + count > slot.start + slot.length)
        return nullptr;
    return slot.data.data() + (offset - slot.start);
}

CheckOutcome DetectInFile(RandomAccessFile& file)
{
    PagedBytes pages(file);
    const int64_t firstRead = pages.LoadFirstPage();
    // Most files are not executables: two bytes decide, without asking the
    // file's size.
    if (firstRead < 2 || pages.FirstPage()[0] != 'M' || pages.FirstPage()[1] != 'Z')
        return CheckOutcome::Clean;

    int64_t size = firstRead;
    if (firstRead == PagedBytes::kPageSize) {
        size = file.Size();
        if (size < 0)
            return CheckOutcome::Clean;
    }
    ImageBytes bytes(pages, static_cast<uint32_t>(static_cast<uint64_t>(size)));
    const std::optional<ImageView> view = ValidateImage(bytes);
    if (!view)
        return CheckOutcome::Clean;
    return CheckValidatedImage(bytes, *view, false);
}
