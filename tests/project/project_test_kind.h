// A linkage kind for the project tests, registered under the section names that the generated
// fixtures use: it reads the common keys and one counted block of its own, writes its section
// with its HMIs and their image records, and counts what the project reader did with it.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "core/settings_text.h"

class CProjectTestLinkage : public CCRpc {
public:
    CProjectTestLinkage(std::string section, int kind, int place) : section(std::move(section)), place(place)
    {
        SetKind(kind);
    }

    void OnLoaded() override { ++loaded; }

    // The kind's own key: a counted UTF-16 block, as the real kinds keep their wide texts.
    LinkageRead Read(TextCursor& cursor, std::string_view key, std::string_view value)
    {
        if (key == "NoteLen")
            return ReadWideBlock(cursor, value, note) ? LinkageRead::kOk : LinkageRead::kDamaged;
        ReadSetting(cursor, key, value);
        return LinkageRead::kOk;
    }

    int WriteSettings(std::FILE* file) override
    {
        int ok = WriteFileLine(file, "[" + section + "]");
        ok &= CCRpc::WriteSettings(file);
        if (!note.empty())
            ok &= WriteWideBlock(file, "NoteLen", note);
        if (GetHmiCount() > 0)
            ok &= WriteHmiSchemes(file);
        for (int i = 0; i < GetHmiCount(); ++i) {
            const CHmi* hmi = GetHmi(i);
            int position = hmi->GetRealImageHeadPosition();
            while (const CRealImageInfo* image = hmi->GetNextRealImageInfo(position)) {
                ok &= WriteFileLine(file, "[RealImageInfo]");
                ok &= WriteKeyLine(file, "HMIName", hmi->GetName());
                ok &= WriteKeyLine(file, "ScreenID", image->ScreenID);
                ok &= WriteKeyLine(file, "ImageID", image->ImageID);
                ok &= WriteKeyLine(file, "ElementCount", image->ElementCount);
            }
        }
        return ok;
    }

    std::string section;
    int place;
    int loaded = 0;
    std::string note;
};

// Registers the kind under a section name for the lifetime of a scope.
class ScopedTestKind {
public:
    ScopedTestKind(const std::string& section, int kind) : section_(section)
    {
        registered_ = RegisterLinkageKind(
            {section,
             [section, kind](int place) { return std::make_unique<CProjectTestLinkage>(section, kind, place); },
             [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
                 return static_cast<CProjectTestLinkage&>(linkage).Read(cursor, key, value);
             }}) == 1;
    }
    ~ScopedTestKind()
    {
        if (registered_)
            UnregisterLinkageKind(section_);
    }
    ScopedTestKind(const ScopedTestKind&) = delete;
    ScopedTestKind& operator=(const ScopedTestKind&) = delete;
    bool registered() const { return registered_; }

private:
    std::string section_;
    bool registered_ = false;
};
