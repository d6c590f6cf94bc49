// A test suite over one driver module, loaded once for all its tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "tests/drivers/driver_module.h"

namespace drvtest {

// Suite names its module in `kFile` and the length of its address record in `kRecordSize`.
template <typename Suite> class DriverSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = std::make_unique<DriverModule>(Suite::kFile, Suite::kRecordSize); }
    static void TearDownTestSuite() { module_.reset(); }
    void SetUp() override { ASSERT_TRUE(module_->Loaded()) << module_->Error(); }

    static const DriverModule& M() { return *module_; }

    static constexpr int kBit = PLCDRV_TYPE_BIT;
    static constexpr int kWord = PLCDRV_TYPE_WORD;
    static constexpr int kDword = PLCDRV_TYPE_DWORD;

private:
    inline static std::unique_ptr<DriverModule> module_;
};

// Every byte of a serial driver's 7-byte record: port, station, code and two little-endian
// 16-bit numbers.
inline std::vector<uint8_t> SerialRecord(uint8_t port, uint8_t station, uint8_t code, uint16_t primary,
                                         uint16_t secondary)
{
    return {port,
            station,
            code,
            static_cast<uint8_t>(primary),
            static_cast<uint8_t>(primary >> 8),
            static_cast<uint8_t>(secondary),
            static_cast<uint8_t>(secondary >> 8)};
}

} // namespace drvtest
