// The checks on the built Tolmar.dll over the one reader of its file
// (host/pe_file.h), a native program of the build machine.
//
//   tolmar_image check DLL                 every image check, one named case each
//   tolmar_image set-delay-import-dir DLL  the post-link patch the build runs
//
// `check` runs every case on the image, then on damaged copies of it made in
// memory, each of which named cases must reject with a failure they do not
// report on the image itself: so a case that could not fail would show. It exits 0 only when every case passed on the image and
// every damaged copy was rejected.
#include "check.h"
#include "host/pe_file.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

namespace image {
namespace {

// Limits the failures printed for each failing case to eight; the rest are only counted.
constexpr size_t kShownFailures = 8;

// The outcome of one case on one image. passed is true when the case recorded no failures, stated
// counts the checks it made, and failures keeps their messages for comparison between the image
// and its damaged copies.
struct Result {
    bool passed;
    unsigned stated;
    std::vector<std::string> failures;
};

Result Run(const Case &c, const PeFile &pe)
{
    Check check;
    // An exception thrown by a case, such as an ImageError from a reader, becomes a single
    // failure, so the other cases still run.
    try {
        c.run(pe, check);
    } catch (const std::exception &e) {
        check.That(false, e.what());
    }
    // A case that made no check at all counts as failed, so that a loop over nothing cannot pass
    // silently.
    if (check.stated() == 0)
        check.That(false, "the case found nothing to check");
    return {check.failures().empty(), check.stated(), check.failures()};
}

// The post-link patch, checked by doing it again: a copy whose directory
// entry is cleared comes back byte for byte as the build left the image.
void DelayImportPatch(const PeFile &pe, Check &c)
{
    // The delay-import directory entry is 8 bytes: an address word and a size word. Both are
    // cleared before the patch is run again on the copy.
    std::vector<uint8_t> copy = pe.bytes();
    size_t entry = pe.DirectoryEntryOffset(kDelayImportDirectory);
    std::fill(copy.begin() + entry, copy.begin() + entry + 8, 0);
    // If the entry were already zero, the round trip below would prove nothing, so that case is a
    // failure.
    c.That(copy != pe.bytes(), "clearing the delay-import directory entry changed nothing");
    SetDelayImportDirectory(copy, pe.symbolFolders());
    c.That(copy == pe.bytes(), "set-delay-import-dir on the cleared copy gives another file");
}

std::vector<Case> AllCases()
{
    std::vector<Case> all;
    // The order of these lists sets the order in which cases run and are printed.
    for (const auto *list : {&ShapeCases(), &CatalogueCases(), &DelayImportCases(), &GuardCases(),
                             &RelocationCases(), &FormTableCases(), &TextCases(),
                             &ResourceCases(), &IsaCases(), &UnwindCases()})
        all.insert(all.end(), list->begin(), list->end());
    // The patch case is defined in this file, so it is appended here rather than taken from a
    // list.
    all.push_back({"patch/delay-import-dir", DelayImportPatch});
    return all;
}

// --- Damaged copies ----------------------------------------------------------

void PutU32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value)
{
    // Writes little-endian. at() throws on an offset past the end instead of writing out of range.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> 8 * i);
}

size_t FileOffset(const PeFile &pe, uint32_t va)
{
    const Section *s = pe.SectionAt(va);
    // Bytes that lie in the virtual size but beyond the section's raw data have no place in the
    // file. The unsigned subtraction also sends them to the throw. For example, with a section at
    // 0x1000, file size 0x200 and file offset 0x400, va 0x1010 maps to 0x410 and va 0x1200 throws.
    if (!s || va - s->address >= s->fileSize)
        throw ImageError("address " + Hex(va) + " has no bytes in the file");
    return s->fileOffset + (va - s->address);
}

// The first whole instructions at a symbol, at least as many bytes as
// `code`, replaced by `code` and as many NOPs as they had bytes more.
void PatchCode(const PeFile &pe, std::vector<uint8_t> &bytes, const std::string &symbol,
               const std::vector<uint8_t> &code)
{
    uint32_t va = pe.Symbol(symbol);
    size_t length = WholeInstructions(pe, va, code.size());
    size_t at = FileOffset(pe, va);
    // Filling the whole span with NOPs before copying `code` over its start means no instruction
    // is left cut in half. For example, 3 bytes of code over a 2-byte and a 5-byte instruction
    // gives the code followed by 4 NOPs.
    std::fill(bytes.begin() + at, bytes.begin() + at + length, 0x90);
    std::copy(code.begin(), code.end(), bytes.begin() + at);
}

// The file offset of the first occurrence of `needle` in `size` bytes at `va`.
size_t FileOffsetOf(const PeFile &pe, uint32_t va, size_t size, const std::vector<uint8_t> &needle)
{
    std::vector<uint8_t> bytes = pe.Read(va, size);
    // The match's position in the read buffer is added back to va and turned into a file offset,
    // so the result indexes the byte vector directly.
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    if (at == bytes.end())
        throw ImageError("\"" + Printable(std::string(needle.begin(), needle.end())) +
                         "\" not found at " + Hex(va));
    return FileOffset(pe, va + static_cast<uint32_t>(at - bytes.begin()));
}

// One damage to apply to a copy of the image. The cases in rejectedBy must each fail on it, and
// the first new failure among them must contain `reason`.
struct Damage {
    const char *what;
    std::function<void(const PeFile &, std::vector<uint8_t> &)> apply;
    std::vector<std::string> rejectedBy; // cases that must fail on the copy
    const char *reason;                  // a word of their first new failure
};

const std::vector<Damage> &Damages()
{
    static const std::vector<Damage> damages = {
        {"the import section made read-only, as a tool chain with a read-only import table "
         "would leave it",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             const Section &s = pe.SectionNamed(".idata");
             // Only the write bit is cleared; the section's other flags are kept.
             PutU32(b, s.headerOffset + 36, s.flags & ~kSectionWrite); // Characteristics
         },
         {"guards/slots", "guards/import-table-writable"},
         "not writable"},
        {"the DLL bit of the characteristics cleared",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // The file header's Characteristics start 18 bytes in, and byte +1 is their high
             // byte, so the DLL flag 0x2000 becomes 0x20 there.
             b[pe.fileHeaderOffset() + 18 + 1] &= ~(kFileDll >> 8); // Characteristics
         },
         {"shape/dll"},
         "IMAGE_FILE_DLL"},
        {"the section of the slot table gone (its size 0)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             const Section *s = pe.SectionAt(pe.Symbol("_EntrySlotTable"));
             // With a virtual size of 0, no section covers the slot table's address any more.
             PutU32(b, s->headerOffset + 8, 0); // VirtualSize
         },
         {"catalogue/slot-table"},
         "no section"},
        {"the delay-import directory entry cleared",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             size_t at = pe.DirectoryEntryOffset(kDelayImportDirectory);
             PutU32(b, at, 0);
             PutU32(b, at + 4, 0);
         },
         {"delay/directory", "delay/zunda", "delay/user32", "guards/slots"},
         "empty"},
        {"the first two guard rows swapped",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             uint32_t table = pe.Symbol("_ApiGuardTable");
             // Both values are read from the unmodified image, so writing the first row does not
             // spoil the read of the second.
             PutU32(b, FileOffset(pe, table), pe.U32(table + 4));
             PutU32(b, FileOffset(pe, table + 4), pe.U32(table));
         },
         {"guards/slots"},
         "row 0 (AllocConsole"},
        {"the guard of CreateFileA (7 arguments) removing 24 bytes instead of 28",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             uint32_t guard = pe.Symbol("ApiGuard_CreateFileA");
             // pushal, seven pushes, call *row, movl and popal: then ret $28.
             b[FileOffset(pe, guard + 1 + 7 * 4 + 6 + 5 + 1)] = 24;
         },
         {"guards/code"},
         "CreateFileA"},
        {"a slot holding another entry's first-call piece",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             uint32_t slot = pe.Symbol("EntrySlot_20000");
             PutU32(b, FileOffset(pe, slot), pe.Symbol("FirstCall_20001"));
         },
         {"catalogue/thunk-code"},
         "slot of 20000"},
        {"the number that the last entry's first-call piece pushes changed (51300 to 51301)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // push $jump piece, pusha, push $slot: then push $number.
             b[FileOffset(pe, pe.Symbol("FirstCall_51300") + 5 + 1 + 5 + 1)] = 0x65;
         },
         {"catalogue/thunk-code", "catalogue/pinned-pieces"},
         "51300"},
        {"the popa of the first-call tail replaced by a NOP",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // The tail is a 5-byte call, then popa at +5 and ret at +6.
             b[FileOffset(pe, pe.Symbol("FirstCallTail") + 5)] = 0x90;
         },
         {"catalogue/first-call-tail"},
         "first-call tail"},
        {"the first-call tail's unwind rule for edi moved from CFA - 40 to CFA - 44",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // The rules at the tail's start: CFA offset 48, then edi, esi,
             // ebp, ebx, edx, ecx and eax saved, in units of 4 below the CFA.
             const Section &s = pe.SectionNamed(".eh_fram");
             // Byte 3 of the pattern is edi's factored offset. RulesAt multiplies it by the data
             // alignment, so with the -4 that gives cfa-40 for edi, 0x0A (10) becomes 0x0B (11)
             // and the rule reads cfa-44.
             b[FileOffsetOf(pe, s.address, s.virtualSize,
                            {0x0E, 0x30, 0x87, 0x0A, 0x86, 0x09, 0x85, 0x08, 0x83, 0x06, 0x82,
                             0x05, 0x81, 0x04, 0x80, 0x03}) +
               3] = 0x0B;
         },
         {"unwind/first-call-tail"},
         "edi=cfa-44"},
        {"a number of the hundred series changed (30120 to 30124)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             PutU32(b, FileOffset(pe, pe.Symbol("_HundredSeriesTable")), 30124);
         },
         {"catalogue/hundred-series"},
         "30124"},
        {"a ZUNDA.dll function renamed (lstrlenW to lstrlenX)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // The first name-table entry points to a hint/name entry: a 2-byte hint, then the
             // name. Index 7 of "lstrlenW" is its last letter.
             const DelayLibrary &zunda = pe.DelayImports().at(0);
             uint32_t entry = pe.U32(zunda.nameTable);
             b[FileOffset(pe, entry + 2 + 7)] = 'X';
         },
         {"delay/zunda"},
         "lstrlenX"},
        {"a letter of a FormTable title changed",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // Only the first occurrence within the 646 bytes of the table is lowercased.
             b[FileOffsetOf(pe, pe.Symbol("_FormTable"), 646, {'W', 'y', 'b', 'i', 'e', 'r', 'z'})] =
                 'w';
         },
         {"form-table/bytes"},
         "wybierz"},
        {"a Polish letter of a message changed (the ę of \"Proszę czekać!\" to e)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             const Section &rdata = pe.SectionNamed(".rdata");
             b[FileOffsetOf(pe, rdata.address, rdata.virtualSize,
                            {'P', 'r', 'o', 's', 'z', 0x91, ' ', 'c', 'z', 'e', 'k', 'a', 0x8D}) +
               5] = 'e'; // the byte 0x91
         },
         {"texts/mazovia"},
         "Prosz\\x91 czeka"},
        {"the base relocations gone",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             PutU32(b, pe.DirectoryEntryOffset(kRelocationDirectory), 0);
         },
         {"relocations/absolute-addresses", "relocations/plain-data"},
         "relocation"},
        {"the file name in the version resource changed (Tolmar.dll to Tolmaz.dll)",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             const Section &s = pe.SectionNamed(".rsrc");
             std::vector<uint8_t> name;
             // The version resource holds its strings in UTF-16LE, so each character is followed
             // by a zero byte. at + 10 is therefore the sixth character, the 'r'.
             for (char ch : std::string("Tolmar.dll"))
                 name.insert(name.end(), {static_cast<uint8_t>(ch), 0});
             size_t at = FileOffsetOf(pe, s.address, s.virtualSize, name);
             b[at + 10] = 'z';
         },
         {"resource/version"},
         "OriginalFilename"},
        {"a stale checksum",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             PutU32(b, pe.checkSumOffset(), pe.checkSum() + 1);
         },
         {"shape/checksum"},
         "checksum"},
        {"the debug link's CRC-32 changed, as if it named the symbol file of another build",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             const Section &link = pe.SectionNamed(".gnu_debuglink");
             // The debug link holds the file name and its NUL, padded to a multiple of 4, then the
             // CRC-32. A 10-byte name gives (10 + 4) & ~3 = 12, so the NUL is at 10, the padding
             // at 11 and the CRC at 12.
             size_t crc = (pe.debugLink().file.size() + 4) & ~size_t{3};
             PutU32(b, link.fileOffset + crc, pe.debugLink().crc + 1);
         },
         {"shape/one-export-by-ordinal", "catalogue/entries", "catalogue/thunk-code", "guards/rows",
          "delay/directory", "form-table/bytes", "isa/i386"},
         "no symbol file"},
        {"a symbol left in the image's symbol table",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             // Setting the count to 1 is enough to claim a symbol.
             PutU32(b, pe.fileHeaderOffset() + 12, 1); // NumberOfSymbols
         },
         {"shape/stripped"},
         "COFF symbols"},
        {"a CMOV (cmovz eax, ecx: 0F 44 C1), a Pentium Pro instruction, over the first "
         "instructions of PluginEntry",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             PatchCode(pe, b, "_PluginEntry@8", {0x0F, 0x44, 0xC1});
         },
         {"isa/i386"},
         "in _PluginEntry@8: cmovz eax, ecx (CMOV)"},
        {"an FCOMI (fcomi st0, st1: DB F1), a Pentium Pro instruction, over the first "
         "instructions of TolmarDllMain",
         [](const PeFile &pe, std::vector<uint8_t> &b) {
             PatchCode(pe, b, "_TolmarDllMain@12", {0xDB, 0xF1});
         },
         {"isa/i386"},
         "in _TolmarDllMain@12: fcomi st0, st1 (PPRO)"},
    };
    return damages;
}

// The failures of a case on a damaged copy that it does not report on the
// image: a case that already fails on the image must still see the damage.
std::vector<std::string> NewFailures(const Result &onCopy, const Result *onImage)
{
    // Failures are compared by their exact text. onImage is null when the image has no result for
    // that case, and then every failure on the copy counts as new.
    std::vector<std::string> out;
    for (const std::string &f : onCopy.failures)
        if (!onImage || std::find(onImage->failures.begin(), onImage->failures.end(), f) ==
                            onImage->failures.end())
            out.push_back(f);
    return out;
}

// Runs the cases on a damaged copy; passes when each case named for the
// damage fails with a failure it does not report on the image, the first of
// them for the stated reason.
bool Rejected(const Damage &d, const PeFile &pe, const std::vector<Case> &cases,
              const std::map<std::string, Result> &onImage, std::string &report)
{
    std::vector<uint8_t> copy = pe.bytes();
    // The damage is written into a copy, so pe and its recorded results stay those of the image.
    d.apply(pe, copy);
    std::vector<const Case *> named;
    for (const Case &c : cases)
        if (std::find(d.rejectedBy.begin(), d.rejectedBy.end(), c.name) != d.rejectedBy.end())
            named.push_back(&c);
    std::vector<std::pair<std::string, Result>> results;
    try {
        // If the damaged bytes cannot even be read as a PeFile, every named case is given that
        // single error as its failure.
        PeFile damaged(copy, pe.symbolFolders());
        for (const Case *c : named)
            results.emplace_back(c->name, Run(*c, damaged));
    } catch (const std::exception &e) {
        for (const Case *c : named)
            results.emplace_back(c->name, Result{false, 0, {e.what()}});
    }
    bool ok = true;
    std::string first;
    // The names are walked in rejectedBy order, so `first` is the first new failure of the
    // earliest listed case that has one.
    for (const std::string &name : d.rejectedBy) {
        auto it = std::find_if(results.begin(), results.end(),
                               [&](const auto &r) { return r.first == name; });
        // A name in rejectedBy that matches no case makes the damage fail rather than pass
        // unchecked.
        if (it == results.end()) {
            report += " no case " + name + ";";
            ok = false;
            continue;
        }
        auto image = onImage.find(name);
        std::vector<std::string> added =
            NewFailures(it->second, image == onImage.end() ? nullptr : &image->second);
        // The case either passed on the copy or failed only with the messages it already gives on
        // the image.
        if (added.empty()) {
            report += " " + name +
                      (it->second.passed ? " passed it;" : " failed only as on the image;");
            ok = false;
        } else if (first.empty()) {
            first = added.front();
        }
    }
    // The reason is checked only once every named case has rejected the copy.
    if (ok && first.find(d.reason) == std::string::npos) {
        report += " rejected, but not for its reason (" + std::string(d.reason) + "): " + first;
        ok = false;
    }
    if (ok)
        report =
            " rejected by " + std::to_string(d.rejectedBy.size()) + " case(s), first: " + first;
    return ok;
}

int CheckImage(const std::string &path)
{
    PeFile pe = PeFile::Load(path);
    std::vector<Case> cases = AllCases();
    unsigned failed = 0;
    std::map<std::string, Result> onImage;
    for (const Case &c : cases) {
        // The image's results are kept by case name so that each damaged copy can be compared with
        // them.
        Result r = onImage.emplace(c.name, Run(c, pe)).first->second;
        if (r.passed) {
            std::cout << "ok: " << c.name << " (" << r.stated << " checks)\n";
            continue;
        }
        ++failed;
        std::cout << "FAIL: " << c.name << "\n";
        for (size_t i = 0; i < r.failures.size() && i < kShownFailures; ++i)
            std::cout << "    " << r.failures[i] << "\n";
        if (r.failures.size() > kShownFailures)
            std::cout << "    ... and " << r.failures.size() - kShownFailures << " more\n";
    }
    unsigned notRejected = 0;
    for (const Damage &d : Damages()) {
        std::string report;
        bool ok = false;
        try {
            ok = Rejected(d, pe, cases, onImage, report);
        } catch (const std::exception &e) {
            report = std::string(" could not be made: ") + e.what();
        }
        std::cout << (ok ? "ok: " : "FAIL: ") << "damaged copy, " << d.what << ":" << report
                  << "\n";
        notRejected += !ok;
    }
    std::cout << cases.size() - failed << " of " << cases.size() << " cases passed on " << path
              << "; " << Damages().size() - notRejected << " of " << Damages().size()
              << " damaged copies rejected\n";
    // The exit status is 0 only when every case passed and every damage was rejected; otherwise it
    // is 1.
    return failed == 0 && notRejected == 0 ? 0 : 1;
}

int PatchDelayImportDirectory(const std::string &path)
{
    PeFile pe = PeFile::Load(path);
    std::vector<uint8_t> bytes = pe.bytes();
    image::SetDelayImportDirectory(bytes);
    // Opening with both in and out keeps the file from being truncated; the patched bytes then
    // overwrite it from the start.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A write failure becomes an ImageError, which main reports with exit status 1.
    if (!out.flush())
        throw ImageError("cannot write " + path);
    return 0;
}

} // namespace
} // namespace image

int main(int argc, char **argv)
{
    // A mode is set only when there are exactly two arguments, so argv[2] exists wherever a mode
    // is acted on. Anything else prints the usage and exits with 2.
    std::string mode = argc == 3 ? argv[1] : "";
    try {
        if (mode == "check")
            return image::CheckImage(argv[2]);
        if (mode == "set-delay-import-dir")
            return image::PatchDelayImportDirectory(argv[2]);
    } catch (const std::exception &e) {
        std::cerr << argv[0] << ": " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: " << argv[0] << " check DLL\n"
              << "       " << argv[0] << " set-delay-import-dir DLL\n";
    return 2;
}
