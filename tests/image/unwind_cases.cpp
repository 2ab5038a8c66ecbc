// The unwind tables in .eh_frame as the unwinder reads them: which code
// their records cover, and the rules of the first-call tail, the one frame
// that the entry thunks show the unwinder while an entry binds.
#include "check.h"
#include "expected.h"

#include <map>

namespace image {
namespace {

namespace ex = expected;

// --- Reading .eh_frame -------------------------------------------------------

// The i386 unwind tables' registers, by number.
constexpr unsigned kEsp = 4;
// The index is the register's number in the i386 unwind tables, with 8 as the return-address
// column, printed as eip. Larger numbers print as rN.
const char *const kRegisterNames[] = {"eax", "ecx", "edx", "ebx", "esp",
                                      "ebp", "esi", "edi", "eip"};

// Where the caller's value of a register is: saved at CFA + offset, still
// in the register, or nowhere. A register without a rule is left out.
struct Rule {
    // kOffset saves the value at CFA + offset, kSameValue leaves it in the register, and
    // kUndefined means it can't be recovered.
    enum Kind { kOffset, kSameValue, kUndefined } kind;
    int32_t offset = 0;
};

// The CFA is cfaRegister plus cfaOffset, starting as esp+0. registers is a std::map, so Text lists
// rules by register number and eip (8) comes last.
struct Rules {
    unsigned cfaRegister = kEsp;
    int32_t cfaOffset = 0;
    std::map<unsigned, Rule> registers;

    // "cfa=esp+48 eip=cfa-4 ...", the registers in the order of their numbers.
    std::string Text() const
    {
        auto name = [](unsigned r) {
            return r < std::size(kRegisterNames) ? std::string(kRegisterNames[r])
                                                 : "r" + std::to_string(r);
        };
        // Negative offsets print their own minus sign, so "+" is added only otherwise: -12 gives
        // "cfa-12" and 0 gives "cfa+0".
        std::string out = "cfa=" + name(cfaRegister) + (cfaOffset < 0 ? "" : "+") +
                          std::to_string(cfaOffset);
        for (const auto &[r, rule] : registers) {
            out += " " + name(r) + "=";
            if (rule.kind == Rule::kOffset)
                out += "cfa" + std::string(rule.offset < 0 ? "" : "+") +
                       std::to_string(rule.offset);
            else
                out += rule.kind == Rule::kSameValue ? "same" : "undefined";
        }
        return out;
    }
};

// One frame description with what it takes from its common entry.
struct Fde {
    // begin and length are the start address and byte count of the covered code. initial is copied
    // from the common entry so that each description can be evaluated alone.
    uint32_t at;             // address of the record
    uint32_t begin, length;  // the code it covers
    std::vector<uint8_t> initial, program; // the common entry's instructions, its own
    uint32_t codeAlign = 1;
    int32_t dataAlign = 0;
};

// Reads little-endian values within [at, end) of a byte vector that it only references, so the
// vector must outlive the reader. base is added to positions only to turn them into addresses for
// messages.
class FrameReader {
public:
    FrameReader(const std::vector<uint8_t> &bytes, uint32_t base, size_t at, size_t end)
        : bytes_(bytes), base_(base), at_(at), end_(end)
    {
    }
    size_t at() const { return at_; }
    uint32_t address() const { return base_ + static_cast<uint32_t>(at_); }
    uint8_t U8()
    {
        // Every read goes through U8, so running past the record's end always throws instead of
        // reading the next record.
        if (at_ >= end_)
            throw ImageError(".eh_frame: a record runs past its end at " + Hex(address()));
        return bytes_[at_++];
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(U8()) << 8 * i;
        return v;
    }
    uint32_t Uleb()
    {
        // Takes 7 bits per byte, low bits first, for as long as bit 0x80 is set. Bits beyond 32
        // are dropped, and the bytes E5 8E 26 give 624485.
        uint32_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            uint8_t b = U8();
            if (shift < 32)
                v |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
    }
    int32_t Sleb()
    {
        uint32_t v = 0;
        unsigned shift = 0;
        uint8_t b;
        do {
            b = U8();
            if (shift < 32)
                v |= static_cast<uint32_t>(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        // If bit 0x40 of the last byte is set, the value is sign-extended, so the single byte 0x7C
        // gives -4.
        if (shift < 32 && (b & 0x40))
            v |= ~0u << shift;
        return static_cast<int32_t>(v);
    }
    std::string CString()
    {
        std::string out;
        for (char ch; (ch = static_cast<char>(U8())) != 0;)
            out += ch;
        return out;
    }
    // A pointer in the encoding a common entry names (DW_EH_PE_*): 4 bytes,
    // absolute or relative to where it lies.
    uint32_t Pointer(uint8_t encoding)
    {
        // The field's address is taken before reading, because a pc-relative value (0x10) is added
        // to it. A value of 0xFFFFF000 in a field at 0x10005000 gives 0x10004000.
        uint32_t field = address();
        uint8_t form = encoding & 0x0F, application = encoding & 0x70;
        // Forms 0x00, 0x03 and 0x0B are all 4 bytes wide, which is the only width that U32 reads.
        if (form != 0x00 && form != 0x03 && form != 0x0B)
            throw ImageError(".eh_frame: pointer encoding " + Hex(encoding) + " at " + Hex(field));
        uint32_t value = U32();
        if (application == 0x10)
            return field + value;
        if (application != 0)
            throw ImageError(".eh_frame: pointer encoding " + Hex(encoding) + " at " + Hex(field));
        return value;
    }
    std::vector<uint8_t> Rest()
    {
        std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(end_));
        at_ = end_;
        return out;
    }
    void Skip(size_t count)
    {
        // Comparing count with end_ - at_ rather than at_ + count with end_ cannot overflow.
        if (count > end_ - at_)
            throw ImageError(".eh_frame: a record runs past its end at " + Hex(address()));
        at_ += count;
    }

private:
    const std::vector<uint8_t> &bytes_;
    uint32_t base_;
    size_t at_, end_;
};

struct Cie {
    uint8_t pointerEncoding = 0; // absolute, unless 'R' says otherwise
    bool augmentationData = false;
    uint32_t codeAlign = 1;
    int32_t dataAlign = 0;
    std::vector<uint8_t> initial;
};

// The fields are read in their fixed order: version, augmentation string, code and data alignment,
// then the return-address column. That column is one byte in version 1 and a ULEB otherwise.
Cie ReadCie(FrameReader r, uint32_t at)
{
    Cie cie;
    uint8_t version = r.U8();
    std::string augmentation = r.CString();
    cie.codeAlign = r.Uleb();
    cie.dataAlign = r.Sleb();
    if (version == 1)
        r.U8();
    else
        r.Uleb(); // the return address column
    if (!augmentation.empty() && augmentation[0] == 'z') {
        cie.augmentationData = true;
        uint32_t length = r.Uleb();
        size_t dataEnd = r.at() + length;
        // 'R' sets the pointer encoding, 'L' has one byte that is ignored, and 'S' has no data.
        // Any other letter throws, so no record is misread.
        for (char ch : augmentation.substr(1)) {
            if (ch == 'R')
                cie.pointerEncoding = r.U8();
            else if (ch == 'L')
                r.U8();
            else if (ch == 'P')
                break; // the personality's pointer: the length skips it and what follows
            else if (ch != 'S')
                throw ImageError(".eh_frame: augmentation \"" + augmentation + "\" at " + Hex(at));
        }
        // Skipping to the end of the augmentation data also passes over the personality data left
        // unread after 'P'.
        r.Skip(dataEnd - r.at());
    } else if (!augmentation.empty()) {
        throw ImageError(".eh_frame: augmentation \"" + augmentation + "\" at " + Hex(at));
    }
    // The rest of the record is the common entry's initial instructions.
    cie.initial = r.Rest();
    return cie;
}

// Every frame description of the section, up to its zero terminator.
std::vector<Fde> FrameDescriptions(const PeFile &pe)
{
    const Section &s = pe.SectionNamed(".eh_fram");
    std::vector<uint8_t> bytes = pe.Read(s.address, s.virtualSize);
    std::map<size_t, Cie> cies;
    std::vector<Fde> out;
    for (size_t at = 0;;) {
        FrameReader head(bytes, s.address, at, bytes.size());
        // A zero length is the terminator. If the section has none, the next read runs off its end
        // and throws.
        uint32_t length = head.U32();
        if (length == 0)
            return out;
        // 0xFFFFFFFF introduces a 64-bit length, which is not read here, and a record must fit in
        // what remains of the section.
        if (length == 0xFFFFFFFF || length > bytes.size() - head.at())
            throw ImageError(".eh_frame: record at " + Hex(s.address + static_cast<uint32_t>(at)) +
                             " has length " + Hex(length));
        size_t end = head.at() + length;
        FrameReader r(bytes, s.address, head.at(), end);
        size_t idAt = r.at();
        uint32_t id = r.U32();
        uint32_t address = s.address + static_cast<uint32_t>(at);
        if (id == 0) {
            // Common entries are kept by their offset in the section, so a description can find
            // only common entries that came before it.
            cies.emplace(at, ReadCie(r, address));
        } else {
            // A nonzero id is the distance back from the id field to the common entry. A
            // description at 0x18 has its id at 0x1C, and an id of 0x1C names the entry at 0. id
            // <= idAt avoids an unsigned wrap below 0.
            auto cie = id <= idAt ? cies.find(idAt - id) : cies.end();
            if (cie == cies.end())
                throw ImageError(".eh_frame: record at " + Hex(address) + " names no common entry");
            Fde f;
            f.at = address;
            f.begin = r.Pointer(cie->second.pointerEncoding);
            // Only the form bits are used for the length, because the range is a size and not
            // relative to its field.
            f.length = r.Pointer(cie->second.pointerEncoding & 0x0F);
            // When the common entry has 'z', each description carries its own augmentation data
            // with a length; it is skipped.
            if (cie->second.augmentationData)
                r.Skip(r.Uleb());
            f.initial = cie->second.initial;
            f.program = r.Rest();
            f.codeAlign = cie->second.codeAlign;
            f.dataAlign = cie->second.dataAlign;
            out.push_back(std::move(f));
        }
        at = end;
    }
}

// The rules that hold at `pc`: the common entry's instructions, then the
// description's own up to the first row that begins after pc.
Rules RulesAt(const Fde &f, uint32_t pc)
{
    // initial keeps the rules left by the common entry for restore instructions, and remembered is
    // the stack behind remember/restore_state.
    Rules rules, initial;
    std::vector<Rules> remembered;
    uint32_t loc = f.begin;
    bool inInitial = true;
    auto run = [&](const std::vector<uint8_t> &code) {
        FrameReader r(code, 0, 0, code.size());
        while (r.at() < code.size()) {
            uint8_t op = r.U8();
            uint32_t advance = 0;
            // The top two bits select advance_loc (0x40), offset (0x80) or restore (0xC0), with
            // the register or delta in the low six bits. Other bytes are whole DWARF CFA opcodes.
            switch (op & 0xC0) {
            case 0x40:
                advance = op & 0x3F;
                break;
            case 0x80:
                rules.registers[op & 0x3F] = {Rule::kOffset,
                                              static_cast<int32_t>(r.Uleb()) * f.dataAlign};
                continue;
            case 0xC0:
                // A restored register returns to its rule from the common entry, or loses its rule
                // when that entry gave none.
                if (initial.registers.count(op & 0x3F))
                    rules.registers[op & 0x3F] = initial.registers.at(op & 0x3F);
                else
                    rules.registers.erase(op & 0x3F);
                continue;
            default:
                switch (op) {
                case 0x00: // nop
                    continue;
                case 0x02:
                    advance = r.U8();
                    break;
                case 0x03:
                    advance = r.U8() | r.U8() << 8;
                    break;
                case 0x04:
                    advance = r.U32();
                    break;
                case 0x05: {
                    unsigned reg = r.Uleb();
                    rules.registers[reg] = {Rule::kOffset,
                                            static_cast<int32_t>(r.Uleb()) * f.dataAlign};
                    continue;
                }
                case 0x07:
                    rules.registers[r.Uleb()] = {Rule::kUndefined};
                    continue;
                case 0x08:
                    rules.registers[r.Uleb()] = {Rule::kSameValue};
                    continue;
                case 0x0A:
                    remembered.push_back(rules);
                    continue;
                case 0x0B:
                    if (remembered.empty())
                        throw ImageError("unwind rules of " + Hex(f.at) + ": nothing remembered");
                    rules = remembered.back();
                    remembered.pop_back();
                    continue;
                case 0x0C:
                    rules.cfaRegister = r.Uleb();
                    rules.cfaOffset = static_cast<int32_t>(r.Uleb());
                    continue;
                case 0x0D:
                    rules.cfaRegister = r.Uleb();
                    continue;
                case 0x0E:
                    rules.cfaOffset = static_cast<int32_t>(r.Uleb());
                    continue;
                // Any instruction not listed here throws, so the case fails instead of evaluating
                // rules it cannot interpret.
                default:
                    throw ImageError("unwind rules of " + Hex(f.at) + ": instruction " + Hex(op));
                }
            }
            // The common entry's rules apply at f.begin, so an advance inside them is rejected.
            if (inInitial)
                throw ImageError("unwind rules of " + Hex(f.at) +
                                 ": an advance in the common entry");
            loc += advance * f.codeAlign;
            // Stopping once loc passes pc leaves the rules of the row that contains pc. If a row
            // starts at tail+5, pc = tail+4 gets the rules from before it.
            if (loc > pc)
                return;
        }
    };
    // The common entry's instructions run first and are snapshotted as initial, then the
    // description's own instructions run.
    run(f.initial);
    initial = rules;
    inInitial = false;
    run(f.program);
    return rules;
}

// The descriptions that cover any byte of [begin, end).
std::vector<const Fde *> Covering(const std::vector<Fde> &fdes, uint32_t begin, uint32_t end)
{
    std::vector<const Fde *> out;
    for (const Fde &f : fdes)
        if (f.begin < end && begin < f.begin + f.length)
            out.push_back(&f);
    return out;
}

// --- The cases ---------------------------------------------------------------

constexpr uint32_t kEhFrameLimit = 30 * 1024;

// The entries' pieces call nothing and have no description; the whole of
// .eh_frame stays under 30 KB.
void NoRecordsForTheEntries(const PeFile &pe, Check &c)
{
    std::vector<Fde> fdes = FrameDescriptions(pe);
    c.That(!fdes.empty(), ".eh_frame holds no frame description");
    uint32_t begin = pe.Symbol("_HostEntry_20000");
    // The entries' code is taken as kEntries blocks of kEntryCodeBytes each, starting at the first
    // entry.
    uint32_t end = begin + ex::kEntries * ex::kEntryCodeBytes;
    for (const Fde *f : Covering(fdes, begin, end))
        c.That(false, "the description at " + Hex(f->at) + " covers " + Hex(f->begin) + ".." +
                          Hex(f->begin + f->length) + ", in the entries' code");
    const Section &s = pe.SectionNamed(".eh_fram");
    c.That(s.virtualSize < kEhFrameLimit,
           ".eh_frame has " + std::to_string(s.virtualSize) + " bytes, not under 30 KB");
}

// The first-call tail (call BindEntry; popa; ret) as the stack picture of
// binding/entry_thunks.S has it: the caller's return address at CFA - 4
// throughout, and the registers that the piece saved, until popa takes
// them back.
void TailRules(const PeFile &pe, Check &c)
{
    uint32_t tail = pe.Symbol("FirstCallTail");
    std::vector<Fde> fdes = FrameDescriptions(pe);
    // The tail is 7 bytes: a 5-byte call, popa and ret.
    std::vector<const Fde *> covering = Covering(fdes, tail, tail + 7);
    c.Equal(covering.size(), 1, "descriptions covering the first-call tail");
    // RulesAt runs only when exactly one description matches, so it is never evaluated on the
    // wrong record.
    if (covering.size() != 1)
        return;
    const Fde &f = *covering.front();
    c.Equal(f.begin, tail, "the tail's description begins at the tail");
    c.Equal(f.length, 7, "bytes the tail's description covers");
    // pusha saves eax through edi at cfa-12 to cfa-40. esp's slot at cfa-28 has no rule, because
    // popa discards that saved copy.
    const std::string saved =
        " eax=cfa-12 ecx=cfa-16 edx=cfa-20 ebx=cfa-24 ebp=cfa-32 esi=cfa-36 edi=cfa-40 eip=cfa-4";
    const struct {
        uint32_t offset;
        const char *where;
        std::string rules;
    } rows[] = {
        {0, "entry, at the call of BindEntry", "cfa=esp+48" + saved},
        {4, "inside the call, where BindEntry returns to", "cfa=esp+48" + saved},
        {5, "popa, BindEntry's arguments gone", "cfa=esp+40" + saved},
        {6, "ret, into the jump piece",
         "cfa=esp+8 eax=same ecx=same edx=same ebx=same ebp=same esi=same edi=same eip=cfa-4"},
    };
    for (const auto &row : rows)
        c.Equal(RulesAt(f, tail + row.offset).Text(), row.rules,
                "rules at tail+" + std::to_string(row.offset) + " (" + row.where + ")");
}

} // namespace

const std::vector<Case> &UnwindCases()
{
    // The list is built on the first call and is then returned by reference.
    static const std::vector<Case> cases = {
        {"unwind/entries", NoRecordsForTheEntries},
        {"unwind/first-call-tail", TailRules},
    };
    return cases;
}

} // namespace image
