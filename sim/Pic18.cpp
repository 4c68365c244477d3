/*
 * Simulates the serial programming interface of a PIC18 flash microcontroller, driven pin by pin.
 * OnPins turns MCLR/VPP, PGC and PGD levels into Enter/Leave calls and into rising and falling
 * clock edges, and falling edges shift in a 4-bit command and then a 16-bit operand, LSB first.
 * Read commands shift a byte back out on PGD, core-instruction operands go through a small decoder
 * acting on TBLPTR, TABLAT, EECON1 and EECON2, and table writes fill per-panel holding buffers or
 * the erase and panel registers. Programming and row erases are armed by one transaction, decided
 * by the PGC hold of a later NOP, and rolled back through an undo list if the following low time
 * is short. Every step goes to a fixed-size ring log, and timing or protocol faults go to a
 * separate violation list; both can be rendered as text.
 */
#include "sim/Pic18.h"

#include <algorithm>
#include <cstdio>

#include "sim/Clock.h"

namespace korv::sim {

namespace {

// ChipInfoOf indexes this table with the numeric value of ChipType, so the row order must match
// that enum's order. A new chip needs a row in the matching position.
constexpr ChipInfo kChips[] = {
    // name        fxx2  flash    buf row devid2 fixed revmask eeprom bootEnd bootW blk
    {"PIC18F452", true, 0x8000, 8, 64, 0x04, 0x20, 0x1F, 256, 0x0200, 384, 8},
    {"PIC18F252", true, 0x8000, 8, 64, 0x04, 0x00, 0x1F, 256, 0x0200, 384, 8},
    {"PIC18F2520", false, 0x8000, 32, 64, 0x11, 0x00, 0x0F, 256, 0x0800, 1024, 64},
    {"PIC18F4620", false, 0x10000, 64, 64, 0x0C, 0x00, 0x1F, 1024, 0x0800, 1024, 64},
};

// Implemented-bit masks for the 14 configuration bytes: SetConfig and ProgramConfigByte AND every
// value with the byte's mask, so bits outside the mask always read 0.
constexpr std::array<uint8_t, kConfigBytes> kMaskFxx2 = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85,
                                                         0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
constexpr std::array<uint8_t, kConfigBytes> kMask2xxx = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x87, 0xC5,
                                                         0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// On the FXX2 family the erased state has every implemented configuration bit set, so the erase
// default is the mask itself.
constexpr std::array<uint8_t, kConfigBytes> kErasedFxx2 = kMaskFxx2;
constexpr std::array<uint8_t, kConfigBytes> kErased2xxx = {0x00, 0x07, 0x1F, 0x1F, 0x00, 0x83, 0x85,
                                                           0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

// EECON1 bits.
constexpr uint8_t kEepgd = 0x80, kCfgs = 0x40, kFree = 0x10, kWren = 0x04, kWr = 0x02;

// Configuration bytes 8..13 hold only protection bits (CP, WRT, EBTR).
constexpr unsigned kFirstProtectionByte = 8;

// Commands whose operand's upper byte is driven by the chip; StartReadOperand handles exactly
// these and FallingEdge calls it after the 8th operand bit.
bool IsReadCommand(uint8_t c)
{
    return c == 0x2 || (c >= 0x8 && c <= 0xB);
}
// command_ holds only four bits, so this matches 0xC through 0xF, the four table-write forms
// dispatched in OperandComplete.
bool IsWriteCommand(uint8_t c)
{
    return c >= 0xC;
}

// Used only to annotate log lines. MOVLW is matched by its opcode byte, and its literal is visible
// only in the hex operand that Describe prints beside it. Unrecognised words give an empty string.
const char* CoreMnemonic(uint16_t i)
{
    switch (i) {
    case 0x0000: return "NOP";
    case 0x6EF5: return "MOVWF TABLAT";
    case 0x6EF6: return "MOVWF TBLPTRL";
    case 0x6EF7: return "MOVWF TBLPTRH";
    case 0x6EF8: return "MOVWF TBLPTRU";
    case 0x6EA7: return "MOVWF EECON2";
    case 0x6EA6: return "MOVWF EECON1";
    case 0x2AF6: return "INCF TBLPTRL";
    case 0x8EA6: return "BSF EECON1,EEPGD";
    case 0x9EA6: return "BCF EECON1,EEPGD";
    case 0x8CA6: return "BSF EECON1,CFGS";
    case 0x9CA6: return "BCF EECON1,CFGS";
    case 0x88A6: return "BSF EECON1,FREE";
    case 0x98A6: return "BCF EECON1,FREE";
    case 0x84A6: return "BSF EECON1,WREN";
    case 0x94A6: return "BCF EECON1,WREN";
    case 0x82A6: return "BSF EECON1,WR";
    default: break;
    }
    if ((i & 0xFF00) == 0x0E00)
        return "MOVLW";
    return "";
}

// Blocked stores these reason codes in TxRecord::index, and Describe turns them back into text
// here; any code not listed prints "?".
const char* BlockReasonText(uint8_t r)
{
    switch (r) {
    case BlockHoldShort: return "programming hold too short";
    case BlockWriteProtected: return "write-protected";
    case BlockConfigLocked: return "configuration locked (WRTC)";
    case BlockNotFlashAccess: return "EECON1 does not select this memory";
    case BlockEraseTime: return "erase interrupted";
    case BlockAborted: return "MCLR dropped";
    case BlockOutside: return "address outside memory";
    case BlockWrenClear: return "WR with WREN clear";
    case BlockNotNop: return "start programming not followed by a NOP";
    case BlockEraseCode: return "unknown bulk-erase code";
    case BlockNotModelled: return "not modelled";
    case BlockLowShort: return "PGC low too short after the hold (P10): not taken";
    case BlockWornOut: return "worn-out cells: nothing changed";
    default: return "?";
    }
}

} // namespace

// Unchecked index: a type value past the table's end reads out of bounds.
const ChipInfo& ChipInfoOf(ChipType type)
{
    return kChips[static_cast<unsigned>(type)];
}
const char* ChipName(ChipType type)
{
    return ChipInfoOf(type).name;
}

// fxx2 selects between the two families' tables; each chip row carries its own family flag, which
// callers pass in.
const std::array<uint8_t, kConfigBytes>& ConfigImplementedMask(bool fxx2)
{
    return fxx2 ? kMaskFxx2 : kMask2xxx;
}
const std::array<uint8_t, kConfigBytes>& ConfigEraseDefault(bool fxx2)
{
    return fxx2 ? kErasedFxx2 : kErased2xxx;
}

// Covers every ViolationKind case; the trailing "?" is reached only by a value outside the
// enumeration.
const char* ViolationName(ViolationKind kind)
{
    switch (kind) {
    case ViolationKind::EntryHold: return "entry hold";
    case ViolationKind::EntryLines: return "entry lines";
    case ViolationKind::ProgramHold: return "P9 programming hold";
    case ViolationKind::ProgramLowTime: return "P10 low time";
    case ViolationKind::ProgramNotStarted: return "programming not started";
    case ViolationKind::BulkEraseTime: return "P11 bulk-erase time";
    case ViolationKind::RowEraseTime: return "row-erase time";
    case ViolationKind::EraseCode: return "erase code";
    case ViolationKind::AbortedByMclr: return "aborted by MCLR";
    case ViolationKind::WriteProtected: return "write protected";
    case ViolationKind::ConfigLocked: return "configuration locked";
    case ViolationKind::Contention: return "PGD contention";
    case ViolationKind::UnknownCommand: return "undefined command";
    case ViolationKind::UnknownInstruction: return "core instruction not modelled";
    case ViolationKind::LoaderMissedBit: return "loader missed a bit";
    }
    return "?";
}

// Flash, EEPROM and ID locations start erased at 0xFF and the configuration at the family's erase
// default. log_ is sized to its full capacity once, so Log can overwrite slots without growing it.
Pic18::Pic18(ChipType type, Clock& clock)
    : type_(type), info_(ChipInfoOf(type)), clock_(clock), flash_(info_.flashBytes, 0xFF),
      eeprom_(info_.eepromBytes, 0xFF), log_(kLogCapacity)
{
    id_.fill(0xFF);
    config_ = ConfigEraseDefault(info_.fxx2);
    ResetHolding();
}

// Indices past the last configuration byte are ignored, and unimplemented bits are cleared.
// Protection bytes are not forced to only clear here, unlike in ProgramConfigByte.
void Pic18::SetConfig(unsigned index, uint8_t value)
{
    if (index < kConfigBytes)
        config_[index] = value & ConfigImplementedMask(info_.fxx2)[index];
}

// Fixed device bits combined with the settable revision, limited to the chip's revision bits.
// Example: fixed 0x20 and mask 0x1F with revision_ 0x27 give 0x20 | 0x07 = 0x27.
uint8_t Pic18::Devid1() const
{
    return info_.devid1Fixed | (revision_ & info_.revisionMask);
}

// Also erases the EEPROM and ID locations and restores the configuration defaults; the bulk erase
// goes through here.
void Pic18::EraseAll()
{
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
    id_.fill(0xFF);
    config_ = ConfigEraseDefault(info_.fxx2);
}

// Boot-block addresses are decided by the boot bit alone, even though they also fall inside block
// 0. Chips over 32 KB use 16 KB blocks, the others 8 KB: on a 32 KB part, 0x4100 >> 13 = 2 tests
// bit 2 of config_[8], while on the 64 KB part 0xC000 >> 14 = 3 tests bit 3. A cleared bit means
// protected.
bool Pic18::CodeProtected(uint32_t a) const
{
    if (a >= info_.flashBytes)
        return false;
    if (a < info_.bootBlockEnd)
        return (config_[9] & 0x40) == 0; // CPB
    unsigned block = info_.flashBytes > 0x8000 ? a >> 14 : a >> 13;
    return (config_[8] & (1u << block)) == 0; // CP0..CP3
}

// ID locations are never write-protected; addresses past flash (configuration included) are not
// checked here. Block numbering matches CodeProtected but uses configuration bytes 10 and 11.
bool Pic18::WriteProtected(uint32_t a) const
{
    if (a >= kIdBase && a < kIdBase + kIdBytes)
        return false;
    if (a >= info_.flashBytes)
        return false;
    if (a < info_.bootBlockEnd)
        return (config_[11] & 0x40) == 0; // WRTB
    unsigned block = info_.flashBytes > 0x8000 ? a >> 14 : a >> 13;
    return (config_[10] & (1u << block)) == 0; // WRT0..WRT3
}

// A cleared bit 5 of configuration byte 11 locks the configuration; ProgramConfigByte refuses
// every configuration write while it is clear.
bool Pic18::ConfigLocked() const
{
    return (config_[11] & 0x20) == 0;
}

// The address ranges are tested in order, and anything outside flash, ID, configuration and the
// two device-ID bytes reads 0x00.
uint8_t Pic18::ReadRaw(uint32_t a) const
{
    if (a < info_.flashBytes)
        return flash_[a];
    if (a >= kIdBase && a < kIdBase + kIdBytes)
        return id_[a - kIdBase];
    if (a >= kConfigBase && a < kConfigBase + kConfigBytes)
        return config_[a - kConfigBase];
    if (a == kDevid1Addr)
        return Devid1();
    if (a == kDevid2Addr)
        return Devid2();
    return 0x00; // unimplemented space reads 0
}

// CodeProtected is false outside flash, so only protected flash bytes read as 0; ID, configuration
// and device-ID bytes always come through.
uint8_t Pic18::ReadByte(uint32_t a) const
{
    return CodeProtected(a) ? 0x00 : ReadRaw(a);
}

// logCount_ counts every record ever logged, so once the ring has wrapped the oldest surviving
// record sits logCount_ - capacity slots on. Example: with capacity 1000 and 1005 records, i = 0
// maps to slot 1005 % 1000 = 5.
const TxRecord& Pic18::LogAt(size_t i) const
{
    uint64_t oldest = logCount_ > kLogCapacity ? logCount_ - kLogCapacity : 0;
    return log_[(oldest + i) % kLogCapacity];
}

// Only the counters are reset: old records stay in log_ until they are overwritten, and the
// violation and reading lists are kept.
void Pic18::ClearLog()
{
    logCount_ = 0;
    counts_ = TxCounts{};
}

// Takes the command and operand being shifted at the time of the call, so each record also shows
// the transaction it came from.
void Pic18::Log(uint64_t t, TxKind kind, uint32_t address, uint8_t value, uint8_t index)
{
    TxRecord& r = log_[logCount_ % kLogCapacity];
    r.timeNs = t;
    r.address = address;
    r.operand = operand_;
    r.command = command_;
    r.kind = kind;
    r.value = value;
    r.index = index;
    ++logCount_;
}

// The reason code travels in the index field, which is why Describe reads it back from r.index for
// Blocked records.
void Pic18::Blocked(uint64_t t, uint32_t address, uint8_t reason)
{
    Log(t, TxKind::Blocked, address, 0, reason);
}

void Pic18::AddViolation(uint64_t t, ViolationKind kind, std::string detail)
{
    violations_.push_back(Violation{t, kind, std::move(detail)});
}

// A linear scan keeps each distinct text only once, however often the same behaviour is seen.
void Pic18::Reading(const char* text)
{
    for (const auto& r : readings_)
        if (r == text)
            return;
    readings_.emplace_back(text);
}

size_t Pic18::ViolationCount(ViolationKind kind) const
{
    return static_cast<size_t>(
        std::count_if(violations_.begin(), violations_.end(), [kind](const Violation& v) { return v.kind == kind; }));
}

// Output is truncated to the 160-byte buffer by snprintf.
std::string Pic18::Describe(const TxRecord& r)
{
    char buf[160];
    switch (r.kind) {
    case TxKind::Core: std::snprintf(buf, sizeof buf, "core 0x%04X %s", r.operand, CoreMnemonic(r.operand)); break;
    case TxKind::CoreUnknown: std::snprintf(buf, sizeof buf, "core 0x%04X (not modelled)", r.operand); break;
    case TxKind::TableRead: std::snprintf(buf, sizeof buf, "read 0x%06X = 0x%02X", r.address, r.value); break;
    case TxKind::ShiftOutTablat: std::snprintf(buf, sizeof buf, "shift out TABLAT = 0x%02X", r.value); break;
    case TxKind::TableWrite:
        std::snprintf(buf, sizeof buf, "table write 0x%04X -> holding[%u] (TBLPTR 0x%06X)", r.operand, r.index,
                      r.address);
        break;
    // Configuration latches written with CFGS set and the erase and panel registers share this
    // kind; addresses from kEraseReg4 up are labelled as registers.
    case TxKind::RegisterWrite:
        std::snprintf(buf, sizeof buf, "%s 0x%06X = 0x%02X", r.address >= kEraseReg4 ? "register" : "config latch",
                      r.address, r.value);
        break;
    case TxKind::ProgramRow: std::snprintf(buf, sizeof buf, "program row 0x%06X", r.address); break;
    case TxKind::ProgramId: std::snprintf(buf, sizeof buf, "program ID locations 0x%06X", r.address); break;
    case TxKind::ProgramConfig:
        std::snprintf(buf, sizeof buf, "program config 0x%06X = 0x%02X", r.address, r.value);
        break;
    case TxKind::RowErase: std::snprintf(buf, sizeof buf, "erase row 0x%06X", r.address); break;
    case TxKind::BulkErase: std::snprintf(buf, sizeof buf, "bulk erase code 0x%04X", r.address); break;
    case TxKind::Blocked:
        std::snprintf(buf, sizeof buf, "refused at 0x%06X: %s", r.address, BlockReasonText(r.index));
        break;
    case TxKind::Unknown:
        std::snprintf(buf, sizeof buf, "undefined command %X operand 0x%04X", r.command, r.operand);
        break;
    case TxKind::Enter: std::snprintf(buf, sizeof buf, "enter programming mode"); break;
    case TxKind::Leave: std::snprintf(buf, sizeof buf, "leave programming mode"); break;
    case TxKind::ResetPulse:
        std::snprintf(buf, sizeof buf, "reset pulse (MCLR raised with the lines released, no clock)");
        break;
    }
    return buf;
}

// All log records come first, then all violations, each list in its own time order, so the two are
// not interleaved by time.
std::string Pic18::LogText() const
{
    std::string out;
    char head[48];
    for (size_t i = 0, n = LogSize(); i < n; ++i) {
        const TxRecord& r = LogAt(i);
        std::snprintf(head, sizeof head, "%12.6f ms  ", static_cast<double>(r.timeNs) / 1e6);
        out += head;
        out += Describe(r);
        out += '\n';
    }
    for (const auto& v : violations_) {
        std::snprintf(head, sizeof head, "%12.6f ms  ", static_cast<double>(v.timeNs) / 1e6);
        out += head;
        out += "VIOLATION ";
        out += ViolationName(v.kind);
        out += ": ";
        out += v.detail;
        out += '\n';
    }
    return out;
}

// Fails if the file cannot be opened, if fewer bytes are written than the text holds, or if
// closing fails; the file is closed in the last two cases as well.
bool Pic18::WriteLog(const std::string& path) const
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::string text = LogText();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Programming ANDs the holding bytes into flash, so a byte left at 0xFF leaves its cell unchanged.
void Pic18::ResetHolding()
{
    for (auto& h : holding_)
        h.fill(0xFF);
}

// ---------------------------------------------------------------- pins

void Pic18::OnPins(uint64_t t, bool vpp, bool pgc, bool pgdLine, bool hostPullsLow)
{
    // The VPP edge is handled before any PGC change in the same call, so a clock that moves
    // together with MCLR is judged against the new mode.
    if (vpp != lastVpp_) {
        lastVpp_ = vpp;
        if (vpp)
            Enter(t, pgc, pgdLine);
        else
            Leave(t);
    }
    // Outside programming mode PGC is still tracked, so entering the mode does not see a stale
    // level as an edge.
    if (!progMode_) {
        lastPgc_ = pgc;
        return;
    }
    if (pgc != lastPgc_) {
        lastPgc_ = pgc;
        if (!sawFirstEdge_) {
            // lastPgc_ has already taken the new level, so an edge that comes too soon after entry
            // is consumed and never reaches RisingEdge or FallingEdge.
            if (t - entryTime_ < timing_.entryHold) {
                char d[80];
                std::snprintf(d, sizeof d, "PGC edge %llu ns after MCLR rose (ignored)",
                              static_cast<unsigned long long>(t - entryTime_));
                AddViolation(t, ViolationKind::EntryHold, d);
                return;
            }
            sawFirstEdge_ = true;
        }
        // PGD is sampled only on falling edges, which is where FallingEdge shifts a bit in.
        if (pgc)
            RisingEdge(t);
        else
            FallingEdge(t, pgdLine);
    }
    // Once the host pulls PGD low after the last read bit, the chip lets go of it, so the check
    // below does not count that moment as contention.
    if (outTrailing_ && hostPullsLow) {
        // The last bit is held after the 16th falling edge until the host
        // takes PGD back or clocks on.
        outTrailing_ = false;
        outEnable_ = false;
    }
    // Reported once per episode: contentionNoted_ stays set until the chip stops driving high or
    // the host releases the line.
    if (outEnable_ && !outTrailing_ && outLevel_ && hostPullsLow) {
        if (!contentionNoted_) {
            contentionNoted_ = true;
            AddViolation(t, ViolationKind::Contention, "chip drives PGD high while the adapter pulls it low");
        }
    } else {
        contentionNoted_ = false;
    }
}

// Every piece of interface state is reset, including TBLPTR, the EECON registers, the unlock
// sequence, the erase registers and the holding buffers; memory contents are kept. riseTime_ and
// fallTime_ start at entry so the first hold and low-time measurements have a base.
void Pic18::Enter(uint64_t t, bool pgc, bool pgdLine)
{
    progMode_ = true;
    entryTime_ = t;
    sawFirstEdge_ = false;
    tblptr_ = 0;
    tablat_ = 0;
    wreg_ = 0;
    eecon1_ = 0;
    unlock55_ = unlockAA_ = false;
    multiPanel_ = false;
    eraseReg4_ = eraseReg5_ = 0;
    ResetHolding();
    phase_ = Phase::Command;
    bitCount_ = 0;
    command_ = 0;
    operand_ = 0;
    reading_ = false;
    outEnable_ = false;
    outTrailing_ = false;
    programPending_ = false;
    checkP10_ = false;
    bulkPending_ = false;
    rowPending_ = false;
    riseTime_ = fallTime_ = t;
    Log(t, TxKind::Enter, 0, 0);
    // The chip latches the programming mode with PGC and PGD low. A rise
    // with a line high is only a fault if the host then goes on to clock a
    // command into a chip that may not be in programming mode; a pulse that
    // ends before any clock is how a host resets the running module (into
    // its boot loader, for one), and harms nothing.
    entryLinesHigh_ = pgc || pgdLine;
    // The violation text is built now but reported only by RisingEdge; if MCLR drops first, Leave
    // logs a reset pulse instead.
    if (entryLinesHigh_)
        entryLinesDetail_ = std::string("MCLR rose with ") + (pgc ? "PGC high" : "") + (pgc && pgdLine ? " and " : "") +
                            (pgdLine ? "PGD high" : "");
}

void Pic18::Leave(uint64_t t)
{
    if (!progMode_)
        return;
    // The low time after a held NOP runs until MCLR drops as well as until the next clock, so a
    // drop within the P10 time undoes the step just as a short low would.
    if (checkP10_) {
        // The programming voltage went before the low time after the hold
        // was over.
        checkP10_ = false;
        const uint64_t need = info_.fxx2 ? timing_.programLowFxx2 : timing_.programLow2xxx;
        if (t - fallTime_ < need) {
            AddViolation(t, ViolationKind::ProgramLowTime,
                         "MCLR dropped within the low time after the programming hold");
            UndoHeldStep(t);
        }
        undo_.clear();
    }
    if (programPending_) {
        AddViolation(t, ViolationKind::AbortedByMclr, "start programming abandoned");
        Blocked(t, programAddress_, BlockAborted);
        programPending_ = false;
    }
    // A bulk erase whose time has passed completes with the timestamp of its scheduled end, not of
    // the MCLR drop.
    if (bulkPending_) {
        if (t - bulkStart_ >= timing_.bulkErase) {
            CompleteBulkErase(bulkStart_ + timing_.bulkErase);
        } else {
            AddViolation(t, ViolationKind::BulkEraseTime, "MCLR dropped during bulk erase");
            Blocked(t, bulkCode_, BlockAborted);
            bulkPending_ = false;
        }
    }
    // Only FXX2 row erases run on their own time; a 2XXX row erase still waiting for its held NOP
    // is abandoned.
    if (rowPending_) {
        if (info_.fxx2 && t - rowStart_ >= timing_.rowEraseSelfTimed) {
            ResolveRowErase(t, false);
        } else {
            AddViolation(t, ViolationKind::RowEraseTime,
                         info_.fxx2 ? "MCLR dropped during row erase" : "MCLR dropped before the row erase's held NOP");
            Blocked(t, rowAddress_, BlockAborted);
            rowPending_ = false;
        }
    }
    progMode_ = false;
    outEnable_ = false;
    outTrailing_ = false;
    // Still set means PGC never rose after entry, so this MCLR pulse counts as a reset rather than
    // an entry-lines violation.
    if (entryLinesHigh_) {
        entryLinesHigh_ = false;
        Log(t, TxKind::ResetPulse, 0, 0);
    }
    Log(t, TxKind::Leave, 0, 0);
}

// Pending erases are resolved lazily, at the next clock edge after their time has run out.
void Pic18::CheckPendingErase(uint64_t t, bool operandEdge)
{
    if (bulkPending_) {
        if (t - bulkStart_ >= timing_.bulkErase) {
            CompleteBulkErase(bulkStart_ + timing_.bulkErase);
        } else if (operandEdge && bulkCommandsSince_ >= 2) {
            char d[96];
            std::snprintf(d, sizeof d, "operand clocked %llu us after the erase code (needs %llu us)",
                          static_cast<unsigned long long>((t - bulkStart_) / 1000),
                          static_cast<unsigned long long>(timing_.bulkErase / 1000));
            AddViolation(t, ViolationKind::BulkEraseTime, d);
            Blocked(t, bulkCode_, BlockEraseTime);
            bulkPending_ = false;
        }
    }
    // FXX2 self-timed row erases complete at the first edge after their time, stamped with that
    // edge's time.
    if (rowPending_ && info_.fxx2 && t - rowStart_ >= timing_.rowEraseSelfTimed)
        ResolveRowErase(t, false);
}

void Pic18::RisingEdge(uint64_t t)
{
    // CommandComplete measures the PGC hold of a 4th command clock from this stamp.
    riseTime_ = t;
    if (entryLinesHigh_) {
        entryLinesHigh_ = false;
        char d[64];
        std::snprintf(d, sizeof d, " at %.6f ms, then PGC clocked", static_cast<double>(entryTime_) / 1e6);
        AddViolation(t, ViolationKind::EntryLines, entryLinesDetail_ + d);
    }
    if (outTrailing_) {
        outTrailing_ = false;
        outEnable_ = false;
    }
    // The P10 low time is measured from the falling edge that ended the held NOP's 4th clock to
    // this rise. If it is too short, the program or erase step done at that falling edge is rolled
    // back.
    if (checkP10_) {
        checkP10_ = false;
        uint64_t low = t - fallTime_;
        uint64_t need = info_.fxx2 ? timing_.programLowFxx2 : timing_.programLow2xxx;
        if (low < need) {
            char d[96];
            std::snprintf(d, sizeof d, "PGC low %llu ns after the programming hold (needs %llu ns)",
                          static_cast<unsigned long long>(low), static_cast<unsigned long long>(need));
            AddViolation(t, ViolationKind::ProgramLowTime, d);
            UndoHeldStep(t);
        }
        undo_.clear();
    }
    // Only rising edges in the operand phase can break a pending bulk erase, so command clocks
    // alone never do.
    CheckPendingErase(t, phase_ == Phase::Operand);
    // bitCount_ 8 to 15 on rising edges 9 to 16 gives bit indices 0 to 7, LSB first. Example:
    // readValue_ 0xA5 puts 1 on edge 9, 0 on edge 10 and 1 on edge 11.
    if (phase_ == Phase::Operand && reading_ && bitCount_ >= 8 && bitCount_ < 16) {
        // The chip shifts its byte out on operand clocks 9..16: each bit is
        // put on PGD at the rising edge and held until the next one.
        outEnable_ = true;
        outLevel_ = ((readValue_ >> (bitCount_ - 8)) & 1) != 0;
    }
}

void Pic18::FallingEdge(uint64_t t, bool pgd)
{
    fallTime_ = t;
    if (phase_ == Phase::Command) {
        // Bits arrive LSB first: the first falling edge sets bit 0, the fourth bit 3.
        command_ |= static_cast<uint8_t>((pgd ? 1u : 0u) << bitCount_);
        if (++bitCount_ == 4)
            CommandComplete(t);
        return;
    }
    operand_ |= static_cast<uint16_t>((pgd ? 1u : 0u) << bitCount_);
    ++bitCount_;
    // The byte is fetched after the 8th operand bit, so it is ready before rising edge 9 starts
    // driving it out.
    if (reading_ && bitCount_ == 8)
        StartReadOperand(t);
    // A completed operand returns the shifter to the command phase; reading_ is cleared only after
    // OperandComplete, and the chip keeps driving PGD until outTrailing_ is released.
    if (bitCount_ == 16) {
        if (reading_)
            outTrailing_ = true; // released after the 16th falling edge
        OperandComplete(t);
        phase_ = Phase::Command;
        bitCount_ = 0;
        command_ = 0;
        operand_ = 0;
        reading_ = false;
    }
}

void Pic18::CommandComplete(uint64_t t)
{
    // FallingEdge reaches here on the 4th command clock's falling edge, so this is how long that
    // clock was high.
    uint64_t hold = t - riseTime_; // PGC high time of the 4th clock
    // Only a NOP may follow a start-programming write; its 4th clock's hold decides whether the
    // step takes, and the P10 check is then armed for the next rising edge.
    if (programPending_) {
        if (command_ == 0x0) {
            ProgramStep(t, hold);
            checkP10_ = true;
        } else {
            programPending_ = false;
            AddViolation(t, ViolationKind::ProgramNotStarted, "start-programming write followed by a non-NOP command");
            Blocked(t, programAddress_, BlockNotNop);
        }
    }
    // A held NOP completes the row erase on either family; an FXX2 erase not yet self-timed
    // otherwise simply stays pending.
    if (rowPending_) {
        if (command_ == 0x0 && hold >= timing_.programHold) {
            ResolveRowErase(t, true);
            checkP10_ = true;
        } else if (IsWriteCommand(command_)) {
            AddViolation(t, ViolationKind::RowEraseTime, "table write during row erase");
            Blocked(t, rowAddress_, BlockEraseTime);
            rowPending_ = false;
        } else if (!info_.fxx2) {
            // The 2XXX family erases a row while PGC is held high on the 4th
            // clock of the NOP after WR, for P9: the command that follows WR
            // decides, and a short hold (or any other command) erases
            // nothing.
            char d[112];
            if (command_ == 0x0)
                std::snprintf(d, sizeof d,
                              "PGC high %llu us on the 4th clock of the row-erase NOP at 0x%06X (needs %llu us)",
                              static_cast<unsigned long long>(hold / 1000), rowAddress_,
                              static_cast<unsigned long long>(timing_.programHold / 1000));
            else
                std::snprintf(d, sizeof d, "command %X instead of the held NOP after the row erase at 0x%06X", command_,
                              rowAddress_);
            AddViolation(t, ViolationKind::RowEraseTime, d);
            Blocked(t, rowAddress_, BlockHoldShort);
            rowPending_ = false;
            if (command_ == 0x0)
                checkP10_ = true;
        }
    }
    // Saturates at 255 so the count cannot wrap back below 2 during a long erase.
    if (bulkPending_ && bulkCommandsSince_ < 255)
        ++bulkCommandsSince_;
    phase_ = Phase::Operand;
    bitCount_ = 0;
    operand_ = 0;
    // reading_ is set as soon as the command is known, so FallingEdge can start the read at bit 8
    // of the operand.
    reading_ = IsReadCommand(command_);
}

void Pic18::StartReadOperand(uint64_t t)
{
    uint32_t a = tblptr_;
    // TBLPTR is 22 bits wide, hence the 0x3FFFFF mask. On the 64 KB chip an increment past 0xFFFF
    // wraps to 0: 0xFFFF + 1 = 0x10000 becomes 0. Decrements are not wrapped this way.
    auto step = [this](int d) {
        uint32_t n = (tblptr_ + static_cast<uint32_t>(d)) & 0x3FFFFF;
        // On the 64 KB chip the pointer wraps from FFFFh to 0.
        if (info_.flashBytes == 0x10000 && tblptr_ <= 0xFFFF && n > 0xFFFF && d > 0)
            n &= 0xFFFF;
        tblptr_ = n;
    };
    switch (command_) {
    // Command 0x2 shifts out TABLAT without reading memory; the address logged is only the current
    // pointer.
    case 0x2:
        readValue_ = tablat_;
        Log(t, TxKind::ShiftOutTablat, a, readValue_);
        ++counts_.reads;
        return;
    case 0x8: break;
    // Post-increment: a was captured before the step, so the byte comes from the old pointer.
    // Post-decrement below works the same way.
    case 0x9: step(1); break;
    case 0xA: step(-1); break;
    // Pre-increment: the pointer moves first and a is taken again, so the byte comes from the new
    // address.
    case 0xB:
        step(1);
        a = tblptr_;
        break;
    default: return;
    }
    // Read through ReadByte, so protected flash yields 0; TABLAT keeps the byte, where command 0x2
    // can shift it out again.
    readValue_ = ReadByte(a);
    tablat_ = readValue_;
    Log(t, TxKind::TableRead, a, readValue_);
    ++counts_.reads;
}

void Pic18::OperandComplete(uint64_t t)
{
    ++counts_.transactions;
    switch (command_) {
    case 0x0: ExecuteCore(t, operand_); break;
    case 0x2:
    case 0x8:
    case 0x9:
    case 0xA:
    // The read was done during the operand by StartReadOperand, so nothing is left to do here.
    case 0xB: break; // done during the operand
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF: TableWrite(t, command_, operand_); break;
    // Commands 0x1 and 0x3 to 0x7 reach here: they are logged and reported but change no state.
    default:
        Log(t, TxKind::Unknown, tblptr_, 0);
        char d[48];
        std::snprintf(d, sizeof d, "command %X", command_);
        AddViolation(t, ViolationKind::UnknownCommand, d);
        break;
    }
}

void Pic18::ExecuteCore(uint64_t t, uint16_t in)
{
    ++counts_.core;
    const uint8_t f = in & 0xFF;
    // Bit 8 clear selects the access bank; only access-bank forms are decoded, so banked forms
    // fall through to unknown.
    const bool access = (in & 0x0100) == 0;
    auto known = [&] { Log(t, TxKind::Core, tblptr_, 0); };
    auto unknown = [&] {
        Log(t, TxKind::CoreUnknown, tblptr_, 0);
        char d[48];
        std::snprintf(d, sizeof d, "0x%04X", in);
        AddViolation(t, ViolationKind::UnknownInstruction, d);
    };
    // Words with the top four bits set are taken as the second word of two-word instructions and
    // do nothing.
    if (in == 0x0000 || (in & 0xF000) == 0xF000) { // NOP (and the second word of two-word instructions)
        known();
        return;
    }
    if ((in & 0xFF00) == 0x0E00) { // MOVLW
        wreg_ = f;
        known();
        return;
    }
    if ((in & 0xFE00) == 0x6E00 && access) { // MOVWF f
        switch (f) {
        case 0xF5: tablat_ = wreg_; break;
        case 0xF6: tblptr_ = (tblptr_ & 0x3FFF00) | wreg_; break;
        case 0xF7: tblptr_ = (tblptr_ & 0x3F00FF) | (uint32_t(wreg_) << 8); break;
        // TBLPTRU holds only six bits, keeping the pointer within 22 bits.
        case 0xF8: tblptr_ = (tblptr_ & 0x00FFFF) | (uint32_t(wreg_ & 0x3F) << 16); break;
        case 0xA7:
            // EECON2 unlock: 55h then AAh.
            unlockAA_ = unlock55_ && wreg_ == 0xAA;
            unlock55_ = wreg_ == 0x55;
            eecon2Last_ = wreg_;
            break;
        // A MOVWF can never start a write, because WR is masked off; only BSF EECON1,WR does.
        case 0xA6: eecon1_ = wreg_ & ~kWr; break;
        default: unknown(); return;
        }
        known();
        return;
    }
    // Bit 9 is the destination bit: only the form that writes back to the register is decoded.
    if ((in & 0xFC00) == 0x2800 && access && (in & 0x0200)) { // INCF f,F
        switch (f) {
        // Each byte increments on its own, with no carry: TBLPTRL 0xFF becomes 0x00 and TBLPTRH
        // stays unchanged.
        case 0xF6: tblptr_ = (tblptr_ & 0x3FFF00) | ((tblptr_ + 1) & 0xFF); break;
        case 0xF7: tblptr_ = (tblptr_ & 0x3F00FF) | (((tblptr_ >> 8) + 1) & 0xFF) << 8; break;
        case 0xF8: tblptr_ = (tblptr_ & 0x00FFFF) | ((((tblptr_ >> 16) + 1) & 0x3F) << 16); break;
        default: unknown(); return;
        }
        known();
        return;
    }
    if (((in & 0xF000) == 0x8000 || (in & 0xF000) == 0x9000) && access && f == 0xA6) { // BSF/BCF EECON1
        // The bit number sits in instruction bits 9 to 11. Example: 0x82A6 >> 9 = 0x41, and 0x41 &
        // 7 = 1, giving 0x02 = WR; 0x88A6 gives bit 4, FREE.
        const uint8_t bit = static_cast<uint8_t>(1u << ((in >> 9) & 7));
        const bool set = (in & 0xF000) == 0x8000;
        known();
        if (bit == kWr) {
            if (!set)
                return;
            // WR consumes the unlock sequence whatever happens next, so each write attempt needs a
            // new 55h/AAh pair. The unlock is only noted in the readings and does not gate the
            // erase.
            const bool unlocked = unlockAA_;
            unlock55_ = unlockAA_ = false;
            if (!(eecon1_ & kWren)) {
                Blocked(t, tblptr_, BlockWrenClear);
                return;
            }
            // Only a flash row erase (FREE and EEPGD set, CFGS clear) is modelled; every other WR
            // is refused as not modelled. WR itself is never stored in eecon1_.
            if ((eecon1_ & kFree) && (eecon1_ & kEepgd) && !(eecon1_ & kCfgs)) {
                if (info_.fxx2)
                    Reading(unlocked ? "FXX2 row erase with 55h/AAh unlock" : "FXX2 row erase without unlock");
                else
                    Reading(unlocked ? "2XXX row erase with 55h/AAh unlock" : "2XXX row erase without unlock");
                if (rowPending_) {
                    AddViolation(t, ViolationKind::RowEraseTime, "WR during row erase");
                    Blocked(t, rowAddress_, BlockEraseTime);
                }
                rowPending_ = true;
                rowStart_ = t;
                // The row address is TBLPTR aligned down to the erase-row size. Example: with
                // 64-byte rows, 0x1234 becomes 0x1200.
                rowAddress_ = tblptr_ & ~uint32_t(info_.eraseRowBytes - 1);
                return;
            }
            Blocked(t, tblptr_, BlockNotModelled);
            return;
        }
        if (set)
            eecon1_ |= bit;
        else
            eecon1_ &= static_cast<uint8_t>(~bit);
        return;
    }
    unknown();
}

void Pic18::TableWrite(uint64_t t, uint8_t cmd, uint16_t operand)
{
    ++counts_.tableWrites;
    const uint32_t a = tblptr_;
    const uint8_t lo = operand & 0xFF, hi = operand >> 8;
    // Example: operand 0x3F8F written at an odd address stores 0x3F, and at an even address 0x8F.
    const uint8_t own = (a & 1) ? hi : lo; // single-byte targets: even address low byte, odd high byte

    // Writes anywhere in the register range never reach the holding buffers, and the pointer is
    // not moved for them.
    if (a >= kEraseReg4 && a <= kPanelReg) {
        Log(t, TxKind::RegisterWrite, a, own);
        if (a == kPanelReg) {
            if (info_.fxx2) {
                multiPanel_ = (own & 0x40) != 0;
                Reading(multiPanel_ ? "FXX2 multi-panel writes selected" : "FXX2 single-panel writes selected");
            }
        } else if (a == kEraseReg5) {
            eraseReg5_ = own;
        } else {
            eraseReg4_ = own;
            // FXX2 takes its code from 3C0004h alone. The 2XXX code lives in
            // 3C0005h:3C0004h, and a table write stores one byte, the one of
            // the operand that matches TBLPTR's parity: the two registers are
            // written one after the other (the byte repeated in both halves).
            // A whole word written at 3C0004h leaves 3C0005h as it was.
            const uint16_t code = info_.fxx2 ? eraseReg4_ : static_cast<uint16_t>(eraseReg5_ << 8 | eraseReg4_);
            bool chipErase = false;
            if (info_.fxx2) {
                chipErase = code == 0x80;
            } else if (code == 0x3F8F || code == 0x0F87) {
                chipErase = true;
                Reading(code == 0x3F8F ? "2XXX chip-erase code 3F8Fh in 3C0005h:3C0004h"
                                       : "2XXX chip-erase code 0F87h in 3C0005h:3C0004h");
            }
            // A recognised code only starts the erase; CheckPendingErase or Leave completes it
            // once the bulk-erase time has passed.
            if (chipErase) {
                bulkPending_ = true;
                bulkStart_ = t;
                bulkCommandsSince_ = 0;
                bulkCode_ = code;
            } else {
                char d[48];
                std::snprintf(d, sizeof d, "code 0x%04X", code);
                AddViolation(t, ViolationKind::EraseCode, d);
                Blocked(t, code, BlockEraseCode);
            }
        }
        return;
    }

    // On FXX2 only command 0xF starts programming; on 2XXX command 0xE starts it too, after its
    // post-increment.
    const bool startsProgramming = cmd == 0xF || (cmd == 0xE && !info_.fxx2);
    // With CFGS set, table writes address the configuration bytes one at a time; the holding
    // buffers are untouched.
    if (eecon1_ & kCfgs) {
        if (a >= kConfigBase && a < kConfigBase + kConfigBytes) {
            Log(t, TxKind::RegisterWrite, a, own);
            if (startsProgramming) {
                programPending_ = true;
                programConfig_ = true;
                programAddress_ = a;
                programConfigValue_ = own;
            }
        } else {
            Blocked(t, a, BlockNotFlashAccess);
        }
        // Both 0xD and 0xE post-increment by 2 here, with no 64 KB wrap.
        if (cmd == 0xD || cmd == 0xE)
            tblptr_ = (tblptr_ + 2) & 0x3FFFFF;
        return;
    }

    // Program memory and ID locations through the holding registers.
    uint32_t first = a;
    // Commands 0xC and 0xF store the whole word that holds TBLPTR. 0xD and 0xE start at TBLPTR
    // itself, so at an odd address the low byte goes into the odd slot.
    if (cmd == 0xC || cmd == 0xF)
        first = a & ~uint32_t(1); // pointer unchanged: the word holding TBLPTR
    // Indices wrap inside the holding buffer. Example: with an 8-byte buffer, address 0x0106 fills
    // slots 6 and 7, and 0x010E fills the same slots.
    const uint32_t m = info_.bufferBytes - 1u;
    // In multi-panel mode address bits 13 and 14 pick one of four holding buffers, one for each 8
    // KB panel.
    const unsigned panel = (info_.fxx2 && multiPanel_) ? (first >> 13) & 3 : 0;
    holding_[panel][first & m] = lo;
    holding_[panel][(first + 1) & m] = hi;
    Log(t, TxKind::TableWrite, a, lo, static_cast<uint8_t>(first & m));

    if (cmd == 0xD || (cmd == 0xE && !info_.fxx2)) {
        uint32_t n = (tblptr_ + 2) & 0x3FFFFF;
        if (info_.flashBytes == 0x10000 && tblptr_ <= 0xFFFF && n > 0xFFFF)
            n &= 0xFFFF;
        tblptr_ = n;
    } else if (cmd == 0xE) {
        Reading("FXX2 command 1110 taken as table write with post-decrement by 2");
        tblptr_ = (tblptr_ - 2) & 0x3FFFFF;
    }
    // programAddress_ is the pointer from before any post-step, so 2XXX command 0xE programs the
    // block it just wrote into, not the next one.
    if (startsProgramming) {
        if (!(eecon1_ & kEepgd)) {
            Blocked(t, a, BlockNotFlashAccess);
            return;
        }
        if (cmd == 0xE)
            Reading("2XXX command 1110 programs the block of the word it wrote");
        programPending_ = true;
        programConfig_ = false;
        programAddress_ = a;
    }
}

// A programming or erase step timed by a held NOP takes only when PGC then
// stays low for P10 before the next clock: until then its old contents are
// kept here.
void Pic18::Remember(uint8_t* cell)
{
    // Pointers into flash_, id_ and config_ stay valid because those containers are never resized
    // in this file.
    undo_.emplace_back(cell, *cell);
}

void Pic18::UndoHeldStep(uint64_t t)
{
    // undoSteps_ is also checked, so a step that changed nothing still reports a short low time.
    if (undo_.empty() && undoSteps_ == 0)
        return;
    // Restoring newest first leaves a cell remembered twice at its oldest value.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        *it->first = it->second;
    // A held step is either a programming or an erase, never both, so one flag says which counter
    // to take the steps back from.
    if (undoErase_)
        counts_.erases -= undoSteps_;
    else
        counts_.programs -= undoSteps_;
    Blocked(t, undoAddress_, BlockLowShort);
    undo_.clear();
    undoSteps_ = 0;
}

void Pic18::ProgramStep(uint64_t t, uint64_t hold)
{
    // Undo bookkeeping restarts here, so only this step can be rolled back by the following P10
    // check.
    programPending_ = false;
    undo_.clear();
    undoSteps_ = 0;
    undoErase_ = false;
    undoAddress_ = programAddress_;
    // A short hold refuses the whole step and also clears the holding buffers, so the data has to
    // be loaded again.
    if (hold < timing_.programHold) {
        char d[96];
        std::snprintf(d, sizeof d, "PGC high %llu us on the 4th clock at 0x%06X (needs %llu us)",
                      static_cast<unsigned long long>(hold / 1000), programAddress_,
                      static_cast<unsigned long long>(timing_.programHold / 1000));
        AddViolation(t, ViolationKind::ProgramHold, d);
        Blocked(t, programAddress_, BlockHoldShort);
        ResetHolding();
        return;
    }
    if (wornOut_) {
        Blocked(t, programAddress_, BlockWornOut);
        ResetHolding();
        return;
    }
    if (programConfig_) {
        ProgramConfigByte(t, programAddress_, programConfigValue_);
        return;
    }
    const uint32_t a = programAddress_;
    if (a >= kIdBase && a < kIdBase + kIdBytes) {
        const uint32_t m = info_.bufferBytes - 1u;
        for (uint32_t i = 0; i < kIdBytes; ++i) {
            Remember(&id_[i]);
            // Programming only clears bits (AND), and each ID byte takes the holding slot that its
            // own address maps to.
            id_[i] &= holding_[0][(kIdBase + i) & m];
        }
        Log(t, TxKind::ProgramId, kIdBase, 0);
        ++counts_.programs;
        ++undoSteps_;
    } else if (a < info_.flashBytes) {
        const uint32_t size = info_.bufferBytes;
        const bool panels = info_.fxx2 && multiPanel_;
        // In multi-panel mode one held NOP programs the same offset in all four 8 KB panels, each
        // from its own buffer. Example: a = 0x2345 with an 8-byte buffer gives rows 0x0340,
        // 0x2340, 0x4340 and 0x6340; in single-panel mode it gives 0x2340 alone.
        for (unsigned p = 0; p < (panels ? 4u : 1u); ++p) {
            uint32_t base = a & ~(size - 1);
            if (panels)
                base = p * 0x2000u + (a & 0x1FFFu & ~(size - 1));
            // A protected panel is skipped and reported while the others are still programmed.
            if (WriteProtected(base)) {
                char d[64];
                std::snprintf(d, sizeof d, "program row 0x%06X", base);
                AddViolation(t, ViolationKind::WriteProtected, d);
                Blocked(t, base, BlockWriteProtected);
                continue;
            }
            for (uint32_t i = 0; i < size; ++i) {
                Remember(&flash_[base + i]);
                flash_[base + i] &= holding_[panels ? p : 0][i];
            }
            Log(t, TxKind::ProgramRow, base, 0);
            ++counts_.programs;
            ++undoSteps_;
        }
    } else {
        Blocked(t, a, BlockOutside);
    }
    ResetHolding();
}

void Pic18::ProgramConfigByte(uint64_t t, uint32_t address, uint8_t value)
{
    // The caller only arms configuration programming for addresses inside the configuration range,
    // so i is a valid index.
    const unsigned i = address - kConfigBase;
    // A locked configuration logs no undo step, so a short low time afterwards restores nothing.
    if (ConfigLocked()) {
        char d[64];
        std::snprintf(d, sizeof d, "config 0x%06X with WRTC = 0", address);
        AddViolation(t, ViolationKind::ConfigLocked, d);
        Blocked(t, address, BlockConfigLocked);
        return;
    }
    const uint8_t mask = ConfigImplementedMask(info_.fxx2)[i];
    const uint8_t old = config_[i];
    uint8_t now;
    // Bytes below the protection bytes are replaced outright, so their bits can go from 0 back to
    // 1.
    if (i >= kFirstProtectionByte)
        now = old & value & mask; // protection bits only go from 1 to 0
    else
        now = value & mask;
    Remember(&config_[i]);
    config_[i] = now;
    Log(t, TxKind::ProgramConfig, address, now);
    ++counts_.programs;
    ++undoSteps_;
}

// Shared by held-NOP and self-timed completion; the reading records which of the two happened.
void Pic18::ResolveRowErase(uint64_t t, bool heldNop)
{
    rowPending_ = false;
    undo_.clear();
    undoSteps_ = 0;
    undoErase_ = true;
    undoAddress_ = rowAddress_;
    Reading(heldNop ? "row erase timed by a held NOP" : "row erase self-timed (no held NOP)");
    EraseRow(t, rowAddress_);
}

void Pic18::EraseRow(uint64_t t, uint32_t a)
{
    // Checks run in order: outside flash, worn-out cells, then write protection; each refusal
    // leaves flash as it was.
    if (a >= info_.flashBytes) {
        Blocked(t, a, BlockOutside);
        return;
    }
    if (wornOut_) {
        Blocked(t, a, BlockWornOut);
        return;
    }
    if (WriteProtected(a)) {
        char d[64];
        std::snprintf(d, sizeof d, "erase row 0x%06X", a);
        AddViolation(t, ViolationKind::WriteProtected, d);
        Blocked(t, a, BlockWriteProtected);
        return;
    }
    // rowAddress_ was aligned when WR was taken, so the loop stays within one row.
    for (uint32_t i = 0; i < info_.eraseRowBytes; ++i) {
        Remember(&flash_[a + i]);
        flash_[a + i] = 0xFF;
    }
    Log(t, TxKind::RowErase, a, 0);
    ++counts_.erases;
    ++undoSteps_;
}

// A bulk erase ignores write and code protection and records no undo, so a later short low time
// cannot reverse it.
void Pic18::CompleteBulkErase(uint64_t t)
{
    bulkPending_ = false;
    if (wornOut_) {
        Blocked(t, bulkCode_, BlockWornOut);
        return;
    }
    EraseAll();
    Log(t, TxKind::BulkErase, bulkCode_, 0);
    ++counts_.erases;
}

} // namespace korv::sim
