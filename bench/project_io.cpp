// Project open and save: a project of 10,000 read items (one database-logging linkage over ten
// HMIs and ten tables) saved with CProject::SaveProject and opened with CProject::OpenProject,
// against a plain gzip round trip (zlib level 6 compress and uncompress) of the same project
// text. The stages of each are timed too, to say where the time goes.
//
// Usage: project_io [runs, default 9] [folder for the files, default a new one under /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "linkage/project.h"
#include "linkage/project_container.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "platform/text_encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHmis = 10;
constexpr int kTables = 10;
constexpr int kItems = 10000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Body> double Time(Body body)
{
    const auto start = Clock::now();
    body();
    return Ms(Clock::now() - start);
}

// Ten HMIs, ten periodic tables of a time stamp and 1000 columns each, and 10,000 word items:
// each table's columns spread over all HMIs, in the formats the pages offer.
std::unique_ptr<CDBRpc> MakeLinkage()
{
    auto link = std::make_unique<CDBRpc>();
    link->SetLinkageName("Plant");
    link->SetActiveFlag(1);
    link->SetDbType(kDbTypeBrackets);
    link->SetDsn("PlantLog");
    for (int h = 0; h < kHmis; ++h) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Line" + std::to_string(h));
        hmi->SetIPAddress("127.0.0." + std::to_string(h + 1));
        hmi->SetPort(12348);
        hmi->SetPassword("1234");
        link->AddHmi(std::move(hmi));
    }
    for (int t = 0; t < kTables; ++t) {
        auto table = std::make_unique<CTableset>();
        table->SetTableName("Table" + std::to_string(t));
        table->SetTrgMethod(kTrgPeriodic);
        table->SetScanTime(1000 + 100 * t);
        table->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
        link->AddTableset(std::move(table));
    }
    const char* const formats[] = {"UNSIGNED%5.0", "SIGNED%6.0", "HEX%4.0", "SIGNED%8.2"};
    for (int i = 0; i < kItems; ++i) {
        const std::string hmi = "Line" + std::to_string(i % kHmis);
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = hmi;
        cell->TableName = "Table" + std::to_string(i / (kItems / kTables));
        cell->TargetIndex = 1 + i % (kItems / kTables);
        cell->Descriptor = hmi + ":W[" + formats[i % 4] + "|$" + std::to_string(100 + i) + "]";
        link->AddLogMem(std::move(cell));
    }
    return link;
}

int ItemCount(const CProject& project)
{
    int count = 0;
    for (int i = 0; i < project.GetLinkageCount(); ++i)
        count += project.GetLinkage(i)->GetLogMemCount();
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::filesystem::path folder;
    char made[] = "/tmp/project_io.XXXXXX";
    if (argc > 2) {
        folder = argv[2];
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    } else if (mkdtemp(made)) {
        folder = made;
    } else {
        std::fprintf(stderr, "no folder for the files\n");
        return 1;
    }
    // The project's log lines go to a folder of this run, not the user's.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    RegisterDatabaseLinkageKind();

    CProject project;
    project.AddLinkage(MakeLinkage());
    const std::filesystem::path file = folder / "plant.tdx";
    // As an opened project has them, so that its text can be compared with this one's.
    project.SetProjectPath(file.string());
    project.SetProjectNameFromPath(file.string());
    std::string text;
    if (project.BuildSettingsText(text) != 1 || project.SaveProject(file) != 1) {
        std::fprintf(stderr, "the project could not be saved\n");
        return 1;
    }
    // The file must give back every item, or the timings mean nothing.
    {
        CProject opened;
        std::string again;
        if (opened.OpenProject(file) != 1 || ItemCount(opened) != kItems || opened.BuildSettingsText(again) != 1) {
            std::fprintf(stderr, "the saved project did not open with its %d items\n", kItems);
            return 1;
        }
        if (again != text) {
            const auto at = std::mismatch(text.begin(), text.end(), again.begin(), again.end()).first - text.begin();
            std::fprintf(stderr, "the opened project writes another text from byte %td: %.80s\n", at,
                         text.c_str() + at);
            return 1;
        }
    }
    const auto fileBytes = std::filesystem::file_size(file);

    std::vector<double> save, build, compress, open, read, unpack, parse, conversions, gzipRound, deflateMs, inflateMs;
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        save.push_back(Time([&] { ok = ok && project.SaveProject(file) == 1; }));
        std::string built;
        build.push_back(Time([&] { ok = ok && project.BuildSettingsText(built) == 1; }));
        std::string scrambled = built;
        ScrambleText(scrambled);
        std::string packed;
        compress.push_back(Time([&] { ok = ok && CompressProjectPayload(scrambled, packed) > 0; }));

        CProject opened;
        open.push_back(Time([&] { ok = ok && opened.OpenProject(file) == 1; }));
        std::string bytes;
        std::string unpacked;
        read.push_back(Time([&] {
            bytes.resize(fileBytes);
            std::FILE* f = std::fopen(file.c_str(), "rb");
            ok = ok && f && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
            if (f)
                std::fclose(f);
        }));
        unpack.push_back(Time([&] { ok = ok && UnpackProjectFile(bytes, unpacked) == 1; }));
        ScrambleText(unpacked);
        CProject parsed;
        parse.push_back(Time([&] { ok = ok && parsed.OpenProjectText(unpacked, file.string()) == 1; }));

        // What the text's lines cost in code-page conversions alone: a written line is
        // converted twice (fitted to its limit, then written), a read one once.
        conversions.push_back(Time([&] {
            size_t sum = 0;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find("\r\n", at);
                end = end == std::string::npos ? text.size() : end;
                const std::string_view line(text.data() + at, end - at);
                sum += platform::Utf8ToAnsi(line).size() + platform::Utf8ToAnsi(line).size();
                sum += platform::AnsiToUtf8(line).size();
                at = end + 2;
            }
            ok = ok && sum > 0;
        }));

        // The plain round trip of the same text, its output buffers made as it goes.
        std::vector<Bytef> z;
        std::string back;
        uLongf zLength = 0;
        const double d = Time([&] {
            z.resize(compressBound(static_cast<uLong>(text.size())));
            zLength = static_cast<uLongf>(z.size());
            ok = ok && compress2(z.data(), &zLength, reinterpret_cast<const Bytef*>(text.data()),
                                 static_cast<uLong>(text.size()), 6) == Z_OK;
        });
        const double i = Time([&] {
            back.resize(text.size());
            uLongf backLength = static_cast<uLongf>(back.size());
            ok = ok && uncompress(reinterpret_cast<Bytef*>(back.data()), &backLength, z.data(), zLength) == Z_OK;
        });
        ok = ok && back == text && ItemCount(opened) == kItems;
        deflateMs.push_back(d);
        inflateMs.push_back(i);
        gzipRound.push_back(d + i);
    }
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }

    const double gz = std::max(1e-9, Median(gzipRound));
    std::printf("project open and save: %d items (%d HMIs, %d tables, one database-logging linkage), median of %d "
                "runs, files in %s\n",
                kItems, kHmis, kTables, runs, folder.c_str());
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    std::printf("  project text %zu bytes in %zu lines, file %llu bytes\n", text.size(), lines,
                static_cast<unsigned long long>(fileBytes));
    std::printf("  SaveProject  %8.2f ms: settings text %.2f, scramble and gzip %.2f, file write with fsync %.2f\n",
                Median(save), Median(build), Median(compress), Median(save) - Median(build) - Median(compress));
    std::printf("  OpenProject  %8.2f ms: file read %.2f, unpack %.2f, reading the text into a project %.2f\n",
                Median(open), Median(read), Median(unpack), Median(parse));
    std::printf("  code-page conversions of every line (twice written, once read) %.2f ms\n", Median(conversions));
    std::printf("  gzip round trip of the same text %.2f ms (compress %.2f, uncompress %.2f)\n", gz,
                Median(deflateMs), Median(inflateMs));
    const double both = (Median(save) + Median(open)) / gz;
    std::printf("  save %.1f x, open %.1f x, save + open %.1f x the gzip round trip (target within 2 x: %s)\n",
                Median(save) / gz, Median(open) / gz, both, both <= 2.0 ? "met" : "NOT met");
    if (argc <= 2)
        std::filesystem::remove_all(folder);
    return 0;
}
