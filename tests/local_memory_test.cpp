// Local memory blocks: a fixed block moves only when the caller allows it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A fixed block of 16 bytes 0..15.
HLOCAL numbered_block()
{
    // LPTR asks for fixed, zeroed memory, so the HLOCAL is itself the address and can be cast and
    // written without LocalLock. The caller has to free it.
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 16));
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i);
    return block;
}

bool keeps_numbers(HLOCAL memory, size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != i)
            return false;
    return true;
}

} // namespace

TEST(LocalMemory, GrowingAFixedBlockWithoutMoveableFailsAndLeavesItWhole)
{
    HLOCAL block = numbered_block();
    SetLastError(0);
    // Without LMEM_MOVEABLE the block may grow only where it stands, so this call must fail. The
    // old handle then stays valid, which is why it can still be read and freed below.
    EXPECT_EQ(LocalReAlloc(block, 4096, LMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(keeps_numbers(block, 16));
    LocalFree(block);
}

TEST(LocalMemory, GrowingWithMoveableKeepsTheContentsAndZeroesTheNewPart)
{
    HLOCAL grown = LocalReAlloc(numbered_block(), 4096, LMEM_MOVEABLE | LMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(keeps_numbers(grown, 16));
    const auto* bytes = static_cast<const unsigned char*>(grown);
    // A fatal assertion stops at the first wrong byte instead of reporting up to 4080 of them.
    for (size_t i = 16; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    LocalFree(grown);
}

TEST(LocalMemory, ShrinkingAFixedBlockKeepsItInPlace)
{
    HLOCAL block = numbered_block();
    EXPECT_EQ(LocalReAlloc(block, 8, 0), block);
    EXPECT_TRUE(keeps_numbers(block, 8));
    // Grown again, only what lies past the smaller size is new.
    HLOCAL grown = LocalReAlloc(block, 16, LMEM_MOVEABLE | LMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(keeps_numbers(grown, 8));
    // Byte 8 held the value 8 before the shrink, so a zero here shows that it was cleared on
    // growing and not left over.
    EXPECT_EQ(static_cast<const unsigned char*>(grown)[8], 0);
    LocalFree(grown);
}
