// CADOException: the one exception of the database layer, thrown when the data source reports
// an error; callers catch it by value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Error codes the layer reports (the HRESULT values its callers knew).
inline constexpr uint32_t kAdoErrorFailed = 0x80004005u;        // the data source refused
inline constexpr uint32_t kAdoErrorNotImplemented = 0x80004001u;
inline constexpr uint32_t kAdoErrorOutOfMemory = 0x8007000Eu;
inline constexpr uint32_t kAdoErrorItemNotFound = 0x800A0CC1u;  // no field of that name or index
inline constexpr uint32_t kAdoErrorNoCurrentRecord = 0x800A0BCDu; // a field read at the end
inline constexpr uint32_t kAdoErrorClosed = 0x800A0E78u;         // the object is not open
inline constexpr uint32_t kAdoErrorTimeout = 0x80040E31u;        // a call outlasted its time-out

// One diagnostic record's codes: the SQLSTATE and the data source's own (native) error number.
struct AdoDiagnosticCode {
    std::string state;
    long native = 0;
};

class CADOException {
public:
    // The description is passed through the code page, as the message boxes show it.
    CADOException(uint32_t code, std::string_view description, std::vector<AdoDiagnosticCode> records = {});
    CADOException(const CADOException&) = default;
    CADOException& operator=(const CADOException&) = default;
    virtual ~CADOException() = default;

    std::string GetErrorMessage() const { return m_message; }
    uint32_t GetError() const { return m_code; }
    // The codes of the data source's records, in their order; none for the layer's own errors.
    const std::vector<AdoDiagnosticCode>& GetRecords() const { return m_records; }

private:
    std::string m_message;
    uint32_t m_code = 0;
    std::vector<AdoDiagnosticCode> m_records;
};

// Why a connect failed, in words for the user: no answer within the time-out, the connection
// refused, the log-in refused, no data source of that name, else that the data source refused. Told by the records' SQLSTATEs and native codes only: the texts also
// hold host, port, user and database names, which may read like any reason.
std::string DescribeConnectFailure(const CADOException& e);
