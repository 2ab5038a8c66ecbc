/*
 * Parses a PE32 image held in memory and answers reads by virtual address, that is, with the image
 * base added. The constructor checks the headers, builds the section table, resolves long section
 * names and reads the .gnu_debuglink name and CRC-32. Symbols are read lazily on the first call to
 * symbols(): from the image's COFF table, or for a stripped image from the first symbol file in
 * symbolFolders_ whose CRC-32 matches. The import, export, delay-import and relocation walkers all
 * read through Read. ComputeCheckSum and SetDelayImportDirectory work on the raw bytes, the latter
 * patching a data directory and the header checksum.
 */
#include "host/pe_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace image {
namespace {

// Offsets in the headers (PE32), as the format defines them.
constexpr size_t kNewHeaderPointer = 0x3C; // e_lfanew in the DOS header
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 18;
// NumberOfRvaAndSizes sits at 92, and the 8-byte directory entries follow from 96.
constexpr size_t kDirectoriesOffset = 96; // in the PE32 optional header
constexpr size_t kDelayDescriptorSize = 32;
constexpr size_t kImportDescriptorSize = 20;
// An import lookup entry with this bit set names its function by ordinal.
constexpr uint32_t kOrdinalFlag = 0x80000000;
// The relocation type sits in an entry's top four bits; type 3 patches a 32-bit word.
constexpr uint16_t kRelocationHighLow = 3;
constexpr uint16_t kRelocationAbsolute = 0; // padding at the end of a block
// The section in which the image names its separate symbol file.
constexpr char kDebugLinkSection[] = ".gnu_debuglink";

// Keeps the trailing separator, so "C:\x\a.dll" gives "C:\x\". A bare name gives the empty folder,
// which InFolder turns into the bare file name.
std::string FolderOf(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string InFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    // Opened at its end, tellg gives the size for the buffer, and the stream then seeks back to
    // read the file whole.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw ImageError("cannot open " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw ImageError("cannot read " + path);
    return bytes;
}

} // namespace

// The reflected CRC-32 with polynomial 0xEDB88320, started from all ones and inverted at the end;
// the debug link compares its stored value with this sum over the symbol file. The table is built
// once, on the first call.
uint32_t Crc32(const uint8_t *bytes, size_t size)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Any field read past the file's end throws through FileU32 or FileU16, so a truncated header
// never reads out of bounds. Symbols are not read here.
PeFile::PeFile(std::vector<uint8_t> bytes, std::vector<std::string> symbolFolders)
    : bytes_(std::move(bytes)), symbolFolders_(std::move(symbolFolders))
{
    if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z')
        throw ImageError("no DOS header (MZ)");
    size_t pe = FileU32(kNewHeaderPointer);
    // "PE\0\0" read as a little-endian word.
    if (FileU32(pe) != 0x00004550)
        throw ImageError("no PE signature at " + Hex(pe));
    size_t file = fileHeaderOffset_ = pe + 4;
    machine_ = FileU16(file);
    uint16_t sectionCount = FileU16(file + 2);
    uint32_t symbolTable = FileU32(file + 8);
    uint32_t symbolCount = FileU32(file + 12);
    uint16_t optionalSize = FileU16(file + 16);
    characteristics_ = FileU16(file + 18);

    optionalOffset_ = file + kFileHeaderSize;
    magic_ = FileU16(optionalOffset_);
    if (magic_ != kMagicPe32)
        throw ImageError("optional header magic " + Hex(magic_) + " is not PE32");
    entryRva_ = FileU32(optionalOffset_ + 16);
    imageBase_ = FileU32(optionalOffset_ + 28);
    sizeOfImage_ = FileU32(optionalOffset_ + 56);
    checkSum_ = FileU32(optionalOffset_ + 64);
    directoryCount_ = FileU32(optionalOffset_ + 92);
    // Each directory takes 8 bytes from offset 96 on: a 224-byte optional header has room for (224
    // - 96) / 8 = 16, and a larger count throws.
    if (optionalSize < kDirectoriesOffset || directoryCount_ > (optionalSize - kDirectoriesOffset) / 8)
        throw ImageError("the data directories do not fit the optional header");

    size_t header = optionalOffset_ + optionalSize;
    for (unsigned i = 0; i < sectionCount; ++i, header += kSectionHeaderSize) {
        if (header + kSectionHeaderSize > bytes_.size())
            throw ImageError("section table runs past the end of the file");
        const char *name = reinterpret_cast<const char *>(&bytes_[header]);
        Section s;
        s.name.assign(name, strnlen(name, 8));
        s.virtualSize = FileU32(header + 8);
        // Sections keep virtual addresses with the image base added, which is what every reader
        // below takes.
        s.address = imageBase_ + FileU32(header + 12);
        s.fileSize = FileU32(header + 16);
        s.fileOffset = FileU32(header + 20);
        s.flags = FileU32(header + 36);
        s.headerOffset = header;
        // Written as fileSize > size - fileOffset so the sum cannot wrap; a section with no file
        // data may have any offset.
        if (s.fileSize != 0 &&
            (s.fileOffset > bytes_.size() || s.fileSize > bytes_.size() - s.fileOffset))
            throw ImageError("section " + s.name + " runs past the end of the file");
        sections_.push_back(s);
    }
    symbolTable_ = symbolTable;
    symbolCount_ = symbolCount;

    // Long section names ("/4") are offsets into the string table, which
    // follows the symbol table (in a stripped image, with no symbols before
    // it). One that points nowhere keeps its header's name.
    if (symbolTable_ != 0) {
        uint64_t strings = symbolTable_ + kSymbolSize * uint64_t{symbolCount_};
        for (Section &s : sections_) {
            if (s.name.size() < 2 || s.name[0] != '/' ||
                s.name.find_first_not_of("0123456789", 1) != std::string::npos)
                continue;
            uint64_t at = strings + std::stoul(s.name.substr(1));
            if (at < bytes_.size()) {
                const char *text = reinterpret_cast<const char *>(&bytes_[static_cast<size_t>(at)]);
                s.name.assign(text, strnlen(text, bytes_.size() - static_cast<size_t>(at)));
            }
        }
    }

    // The debug link: the symbol file's name, zero-padded to 4 bytes, and
    // the CRC-32 of its bytes.
    for (const Section &s : sections_) {
        if (s.name != kDebugLinkSection)
            continue;
        // Only bytes that are both in the file and in the section count. The size is nonzero only
        // when fileSize is, so fileOffset was checked against the file above.
        size_t size = std::min(s.fileSize, s.virtualSize);
        if (size == 0)
            throw ImageError("the debug link section is empty");
        const char *text = reinterpret_cast<const char *>(&bytes_[s.fileOffset]);
        size_t length = strnlen(text, size);
        // A 10-byte name has its zero at 10 and its CRC at 12; a 12-byte name has its zero at 12
        // and its CRC at 16. The section must reach 4 bytes past that offset.
        size_t crc = (length + 4) & ~size_t{3}; // after the name's zero, on 4 bytes
        if (length == 0 || crc + 4 > size)
            throw ImageError("the debug link section is damaged");
        // If several sections carry the link's name, the last one's values stay.
        debugLink_.file.assign(text, length);
        debugLink_.crc = FileU32(s.fileOffset + crc);
    }
}

// The image's own folder is searched before the given ones.
PeFile PeFile::Load(const std::string &path, std::vector<std::string> symbolFolders)
{
    symbolFolders.insert(symbolFolders.begin(), FolderOf(path));
    return PeFile(ReadFile(path), std::move(symbolFolders));
}

uint32_t PeFile::FileU32(size_t offset) const
{
    // Comparing offset > size first keeps size - offset from wrapping; the top byte is widened
    // before the shift so it does not land in an int's sign bit.
    if (offset > bytes_.size() || bytes_.size() - offset < 4)
        throw ImageError("file offset " + Hex(offset) + " past the end of the file");
    return bytes_[offset] | bytes_[offset + 1] << 8 | bytes_[offset + 2] << 16 |
           static_cast<uint32_t>(bytes_[offset + 3]) << 24;
}

uint16_t PeFile::FileU16(size_t offset) const
{
    if (offset > bytes_.size() || bytes_.size() - offset < 2)
        throw ImageError("file offset " + Hex(offset) + " past the end of the file");
    return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

// The COFF symbol table of an unstripped image: 18-byte records, long names
// in the string table that follows it. A symbol's value is its offset in its
// section.
void PeFile::ReadSymbols() const
{
    // An image with no symbols but with a debug link takes its symbols from the symbol file
    // instead.
    if (symbolCount_ == 0 && !debugLink_.file.empty()) {
        ReadSymbolFile();
        return;
    }
    symbolsRead_ = true;
    if (symbolTable_ == 0)
        return;
    const uint32_t table = symbolTable_, count = symbolCount_;
    // Summed in 64 bits: the cross build's size_t has 32.
    uint64_t end = table + kSymbolSize * uint64_t{count};
    if (end > bytes_.size())
        throw ImageError("symbol table runs past the end of the file");
    size_t strings = static_cast<size_t>(end);
    // The string table's first four bytes hold its size, which bounds every long name's offset
    // below.
    uint32_t stringsSize = FileU32(strings);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = table + kSymbolSize * size_t{i};
        if (at + kSymbolSize > bytes_.size())
            throw ImageError("symbol table runs past the end of the file");
        std::string name;
        // A record with zero in its first four bytes has a long name, whose string-table offset is
        // in the next four; otherwise the 8 bytes are the name, with no terminator when full.
        if (FileU32(at) == 0) {
            uint32_t offset = FileU32(at + 4);
            if (offset >= stringsSize || offset >= bytes_.size() - strings)
                throw ImageError("symbol name outside the string table");
            const char *text = reinterpret_cast<const char *>(&bytes_[strings + offset]);
            name.assign(text, strnlen(text, bytes_.size() - strings - offset));
        } else {
            const char *text = reinterpret_cast<const char *>(&bytes_[at]);
            name.assign(text, strnlen(text, 8));
        }
        uint32_t value = FileU32(at + 8);
        // Section numbers are 1-based; zero and the negative special values leave the symbol out,
        // so only symbols defined in a section get an address.
        int16_t section = static_cast<int16_t>(FileU16(at + 12));
        uint8_t auxiliary = bytes_[at + 17];
        if (section > 0 && static_cast<size_t>(section) <= sections_.size()) {
            uint32_t va = sections_[section - 1].address + value;
            std::vector<uint32_t> &addresses = symbols_[name];
            // An address already listed for the name is not added twice, while distinct addresses
            // stay, so Symbol can report a name that is defined more than once.
            if (std::find(addresses.begin(), addresses.end(), va) == addresses.end())
                addresses.push_back(va);
        }
        // Skips the auxiliary records that follow the symbol; they count toward symbolCount.
        i += auxiliary;
    }
}

// A stripped image's symbols: those of the first file in the symbol
// folders that has the debug link's name and CRC-32. It is a PE file with
// the image's section table, without the sections' data, and the symbol
// table.
void PeFile::ReadSymbolFile() const
{
    // Collects each path tried and why it was passed over (missing, or the CRC-32 it had), for the
    // error thrown when no folder matches.
    std::string looked;
    for (const std::string &folder : symbolFolders_) {
        std::string path = InFolder(folder, debugLink_.file);
        std::vector<uint8_t> bytes;
        try {
            bytes = ReadFile(path);
        } catch (const ImageError &) {
            looked += " " + path + " (none)";
            continue;
        }
        uint32_t crc = Crc32(bytes.data(), bytes.size());
        if (crc != debugLink_.crc) {
            looked += " " + path + " (CRC-32 " + Hex(crc) + ")";
            continue;
        }
        // A symbol's value is its offset in its section: the file's
        // sections must lie where the image's do, but for the link's own,
        // which the image got after the symbol file was made from it.
        PeFile file(std::move(bytes));
        // The image's sections without the debug link's own, in order. The symbol file must list
        // the same names at the same addresses, and a mismatch throws instead of trying the next
        // folder.
        std::vector<const Section *> mine;
        for (const Section &s : sections_)
            if (s.name != kDebugLinkSection)
                mine.push_back(&s);
        bool same = file.sections_.size() == mine.size();
        for (size_t i = 0; same && i < mine.size(); ++i)
            same = file.sections_[i].name == mine[i]->name &&
                   file.sections_[i].address == mine[i]->address;
        if (!same)
            throw ImageError("the symbol file " + path + " describes other sections");
        // The symbol file's symbols() reads its COFF table; the map is copied in, and symbolsRead_
        // is set only after a match.
        symbols_ = file.symbols();
        symbolsRead_ = true;
        return;
    }
    throw ImageError("no symbol file " + debugLink_.file + " with CRC-32 " + Hex(debugLink_.crc) +
                     " found:" + (looked.empty() ? " no folder to look in" : looked));
}

// An index that the header does not count reads as absent, {0, 0}. DirectoryEntryOffset throws
// instead, and it is the one SetDelayImportDirectory uses to write an entry.
DataDirectory PeFile::directory(unsigned index) const
{
    if (index >= directoryCount_)
        return {0, 0};
    size_t at = DirectoryEntryOffset(index);
    return {FileU32(at), FileU32(at + 4)};
}

size_t PeFile::DirectoryEntryOffset(unsigned index) const
{
    if (index >= directoryCount_)
        throw ImageError("the optional header has no data directory " + std::to_string(index));
    return optionalOffset_ + kDirectoriesOffset + 8 * size_t{index};
}

// Returns the first section whose Contains takes va, or null when none does.
const Section *PeFile::SectionAt(uint32_t va) const
{
    for (const Section &s : sections_)
        if (s.Contains(va))
            return &s;
    return nullptr;
}

// A name shared by two sections throws rather than picking one.
const Section &PeFile::SectionNamed(const std::string &name) const
{
    const Section *found = nullptr;
    for (const Section &s : sections_) {
        if (s.name != name)
            continue;
        if (found)
            throw ImageError("two sections named " + name);
        found = &s;
    }
    if (!found)
        throw ImageError("no section named " + name);
    return *found;
}

// Bytes past the section's file data but within its virtual size read as zero; a range past the
// virtual size throws.
std::vector<uint8_t> PeFile::Read(uint32_t va, size_t count) const
{
    const Section *s = SectionAt(va);
    if (!s)
        throw ImageError("address " + Hex(va) + " lies in no section");
    uint32_t offset = va - s->address;
    if (count > s->virtualSize - offset)
        throw ImageError(std::to_string(count) + " bytes at " + Hex(va) + " run past the end of " +
                         s->name);
    std::vector<uint8_t> out(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (offset + i < s->fileSize)
            out[i] = bytes_[s->fileOffset + offset + i];
    return out;
}

// Unlike Read, it accepts only bytes present in the file, so the result can index bytes_ directly.
size_t PeFile::FileOffset(uint32_t va, size_t count) const
{
    const Section *s = SectionAt(va);
    if (!s)
        throw ImageError("address " + Hex(va) + " lies in no section");
    uint32_t offset = va - s->address;
    if (offset > s->fileSize || count > s->fileSize - offset)
        throw ImageError(std::to_string(count) + " bytes at " + Hex(va) +
                         " are not all in the file's data of " + s->name);
    return s->fileOffset + offset;
}

// Goes through Read, so a value in a section's zero-filled tail reads as 0.
uint32_t PeFile::U32(uint32_t va) const
{
    std::vector<uint8_t> b = Read(va, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t PeFile::U16(uint32_t va) const
{
    std::vector<uint8_t> b = Read(va, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Reads one byte at a time through Read and throws if no zero comes within limit bytes.
std::string PeFile::CString(uint32_t va, size_t limit) const
{
    std::string out;
    for (size_t i = 0; i < limit; ++i) {
        uint8_t c = Read(va + static_cast<uint32_t>(i), 1)[0];
        if (c == 0)
            return out;
        out += static_cast<char>(c);
    }
    throw ImageError("no terminating zero within " + std::to_string(limit) + " bytes at " +
                     Hex(va));
}

// Reads the symbols on first use; later calls return the same map.
const std::map<std::string, std::vector<uint32_t>> &PeFile::symbols() const
{
    if (!symbolsRead_)
        ReadSymbols();
    return symbols_;
}

// Requires exactly one address: a missing name and a name defined at several addresses both throw.
uint32_t PeFile::Symbol(const std::string &name) const
{
    auto it = symbols().find(name);
    if (it == symbols_.end())
        throw ImageError("no symbol " + name);
    if (it->second.size() != 1)
        throw ImageError("symbol " + name + " is defined " + std::to_string(it->second.size()) +
                         " times");
    return it->second.front();
}

bool PeFile::HasSymbol(const std::string &name) const
{
    return symbols().count(name) != 0;
}

// Reads the name (+12), the ordinal base (+16), the two counts (+20, +24) and the function address
// table (+28). Each function is stored as a virtual address; the name and ordinal tables are not
// read.
Export PeFile::Exports() const
{
    DataDirectory d = directory(kExportDirectory);
    if (d.rva == 0)
        throw ImageError("no export directory");
    uint32_t at = imageBase_ + d.rva;
    Export e;
    e.dllName = CString(imageBase_ + U32(at + 12));
    e.base = U32(at + 16);
    e.functionCount = U32(at + 20);
    e.nameCount = U32(at + 24);
    uint32_t functions = imageBase_ + U32(at + 28);
    for (uint32_t i = 0; i < e.functionCount; ++i)
        e.functions.push_back(imageBase_ + U32(functions + 4 * i));
    return e;
}

// Walks 20-byte descriptors up to one whose lookup, name and address-table fields are all zero.
// Names come from the lookup table, or from the address table when the lookup field is zero. An
// import by ordinal gets an empty name, and every entry records the virtual address of its cell in
// the address table.
std::vector<ImportedFunction> PeFile::Imports() const
{
    DataDirectory d = directory(kImportDirectory);
    if (d.rva == 0)
        throw ImageError("no import directory");
    std::vector<ImportedFunction> out;
    for (uint32_t at = imageBase_ + d.rva;; at += kImportDescriptorSize) {
        uint32_t lookup = U32(at), nameRva = U32(at + 12), first = U32(at + 16);
        if (lookup == 0 && nameRva == 0 && first == 0)
            break;
        std::string dll = CString(imageBase_ + nameRva);
        uint32_t names = imageBase_ + (lookup ? lookup : first);
        for (uint32_t i = 0;; ++i) {
            uint32_t entry = U32(names + 4 * i);
            if (entry == 0)
                break;
            std::string name;
            if (!(entry & kOrdinalFlag))
                name = CString(imageBase_ + entry + 2);
            out.push_back({dll, name, imageBase_ + first + 4 * i, imageBase_ + nameRva});
        }
    }
    return out;
}

std::vector<DelayLibrary> PeFile::DelayImports() const
{
    DataDirectory d = directory(kDelayImportDirectory);
    if (d.rva == 0)
        throw ImageError("the delay-import directory entry is empty");
    std::vector<DelayLibrary> out;
    // The 32-byte descriptors end with one whose name field is zero.
    for (uint32_t at = imageBase_ + d.rva;; at += kDelayDescriptorSize) {
        DelayLibrary lib;
        lib.descriptor = at;
        lib.attributes = U32(at);
        uint32_t name = U32(at + 4);
        if (name == 0)
            break;
        // With attribute bit 0 set, the descriptor's fields are RVAs and get the image base added;
        // otherwise they are used as they stand. Absent bound and unload tables stay 0.
        uint32_t relative = (lib.attributes & 1) ? imageBase_ : 0;
        lib.name = CString(name + relative);
        lib.moduleCell = U32(at + 8) + relative;
        lib.addressTable = U32(at + 12) + relative;
        lib.nameTable = U32(at + 16) + relative;
        lib.boundTable = U32(at + 20) ? U32(at + 20) + relative : 0;
        lib.unloadTable = U32(at + 24) ? U32(at + 24) + relative : 0;
        lib.timeStamp = U32(at + 28);
        for (uint32_t i = 0;; ++i) {
            uint32_t entry = U32(lib.nameTable + 4 * i);
            if (entry == 0)
                break;
            DelayLibrary::Function f;
            if (entry & kOrdinalFlag)
                throw ImageError(lib.name + ": function " + std::to_string(i) + " by ordinal");
            f.hint = U16(entry + relative);
            f.name = CString(entry + relative + 2);
            f.cell = lib.addressTable + 4 * i;
            // The cell's value as it stands in the file.
            f.cellValue = U32(f.cell);
            lib.functions.push_back(f);
        }
        out.push_back(lib);
    }
    return out;
}

// Each block holds a page RVA and its size, then 16-bit entries with the type in the top four bits
// and the offset in the low twelve: entry 0x3A10 in page 0x1000 gives imageBase + 0x1A10. Only
// 32-bit patches are kept, padding entries are skipped, and any other type throws.
std::set<uint32_t> PeFile::Relocations() const
{
    DataDirectory d = directory(kRelocationDirectory);
    if (d.rva == 0)
        throw ImageError("no base relocation directory");
    std::set<uint32_t> out;
    uint32_t at = imageBase_ + d.rva, end = at + d.size;
    while (at < end) {
        uint32_t page = U32(at), size = U32(at + 4);
        // A block must hold its 8-byte header and a whole number of 2-byte entries, and it must
        // end within the directory.
        if (size < 8 || size % 2 != 0 || size > end - at)
            throw ImageError("relocation block at " + Hex(at) + " has size " +
                             std::to_string(size));
        for (uint32_t i = 8; i < size; i += 2) {
            uint16_t entry = U16(at + i);
            uint16_t type = entry >> 12;
            if (type == kRelocationHighLow)
                out.insert(imageBase_ + page + (entry & 0xFFF));
            else if (type != kRelocationAbsolute)
                throw ImageError("relocation of type " + std::to_string(type) + " at " +
                                 Hex(at + i));
        }
        at += size;
    }
    return out;
}

// Sums the file as little-endian 16-bit words, folding each carry back into the low 16 bits. The
// checksum field counts as zero and an odd last byte counts as a word's low byte; the file's
// length is added last.
uint32_t PeFile::ComputeCheckSum() const
{
    size_t field = checkSumOffset();
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes_.size(); i += 2) {
        uint32_t word = bytes_[i] | (i + 1 < bytes_.size() ? bytes_[i + 1] << 8 : 0);
        if (i >= field && i < field + 4)
            word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + bytes_.size());
}

void SetDelayImportDirectory(std::vector<uint8_t> &bytes, std::vector<std::string> symbolFolders)
{
    // Parses a copy of the bytes; the writes below go to the caller's vector.
    PeFile pe(bytes, std::move(symbolFolders));
    uint32_t start = pe.Symbol("_DelayImportDirectory");
    uint32_t end = pe.Symbol("_DelayImportDirectoryEnd");
    if (end <= start)
        throw ImageError("_DelayImportDirectoryEnd does not follow _DelayImportDirectory");
    auto put = [&bytes](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> 8 * i);
    };
    // The directory entry gets the table's RVA and its size in bytes, both taken from the two
    // symbols that bound the table.
    size_t entry = pe.DirectoryEntryOffset(kDelayImportDirectory);
    put(entry, start - pe.imageBase());
    put(entry + 4, end - start);
    // A zero checksum stays zero. Otherwise it is recomputed from the patched bytes after the
    // directory entry is written, since the sum covers that entry.
    if (pe.checkSum() != 0)
        put(pe.checkSumOffset(), PeFile(bytes).ComputeCheckSum());
}

} // namespace image
