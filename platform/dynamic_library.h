// A loaded shared library (the Windows LoadLibrary/GetProcAddress pair over dlopen/dlsym).
#pragma once
#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads `path`; a name ending in ".dll" (any case) is looked up as ".so" in the same folder.
    bool Load(const std::filesystem::path& path);
    void Free();
    bool IsLoaded() const { return handle_ != nullptr; }
    // nullptr when not loaded or the name is not exported.
    void* Symbol(const char* name) const;
    template <typename Fn> Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }
    const std::string& LastError() const { return error_; }

    // Keeps every shared object now loaded in memory until the process ends, even after its
    // last user closes it. Libraries that others load for us (an ODBC driver the driver manager
    // opens per connection) are otherwise unloaded and loaded again with each connection.
    static void KeepLoadedModulesResident();

    // The file name actually opened for a requested name (the ".dll" rule).
    static std::filesystem::path NativeName(const std::filesystem::path& path);

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
