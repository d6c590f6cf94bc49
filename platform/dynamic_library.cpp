/*
 * Owns at most one dlopen handle and passes it on by move, leaving the source without one. Load
 * turns the requested name into the native one and opens it; Symbol then searches that handle.
 * Free drops the handle but leaves the error text, which a successful Load clears.
 */
#include "platform/dynamic_library.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <link.h>
#include <vector>
#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary() { Free(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // A self-move would otherwise free the handle and leave the object empty.
    if (this != &other) {
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

std::filesystem::path DynamicLibrary::NativeName(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".dll")
        return path;
    std::filesystem::path native = path;
    native.replace_extension(".so");
    return native;
}

bool DynamicLibrary::Load(const std::filesystem::path& path)
{
    // The old handle goes first, so a failed load leaves nothing loaded rather than the previous
    // library.
    Free();
    std::filesystem::path native = NativeName(path);
    // A module stays mapped after Free: code it handed out (a driver's device tables, a
    // bridge's callbacks) may still be referenced, and a reload is then free.
    handle_ = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* e = dlerror();
        error_ = e ? e : "cannot load library";
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::Free()
{
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void DynamicLibrary::KeepLoadedModulesResident()
{
    // Names are collected first, so that dlopen does not run inside the loader's walk over its own
    // list. Only absolute paths are taken, which leaves out the main program's empty name.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        // RTLD_NOLOAD only marks a module that is already there; the extra reference is kept.
        if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            (void)handle;
    }
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (!handle_ || !name)
        return nullptr;
    return dlsym(handle_, name);
}

} // namespace platform
