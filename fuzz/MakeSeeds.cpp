// Writes the fuzz targets' binary seeds with the product's own writers:
//   FuzzSeeds <corpus folder>
// Each file goes to <corpus folder>/<target>/<name>; text seeds are kept by hand.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/Cipher/InstallationSecret.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Comm/PlantLink.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/CalibrateVZK/CalibrationInfo.h"
#include "Strivel/LivePlayback/ProjectFile.h"
#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"
#include "Strivel/Strivel/Document/SerialRelay.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before the first Put, which builds each path from it.
fs::path g_root;
// The watchdog's progress commands to its agent.
constexpr uint32_t kProgressOpen = 200, kProgressStep = 210;

// Creates the target's folder when needed and replaces a seed of the same name, so the program can
// be run again over an existing corpus.
void Put(const char* target, const char* name, const std::string& bytes) {
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Puts a four-byte length, high byte first, before the record: 5 bytes of record get 00 00 00 05.
// The length leaves out its own four bytes.
std::string Framed(const std::string& record) {
    strivel::ByteWriter w;
    w.U32BE(uint32_t(record.size())).Bytes(record);
    return w.Take();
}

// Sets all three fields whatever the flags say, so callers pass an empty string or 0 for a field
// they do not flag.
std::string Remote(uint8_t sub, uint8_t flags, std::string name, std::string data, int32_t value) {
    CCmdRemote cmd(sub, flags);
    cmd.m_strName = std::move(name);
    cmd.m_strData = std::move(data);
    cmd.m_nValue = value;
    return cmd.Serialize();
}

}  // namespace

// Builds each seed in a block of its own, in no needed order, except that the capture header is
// shared with the project seed.
int main(int argc, char** argv) {
    // The folder is the one argument; anything else prints the usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: FuzzSeeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];

    // The third line has a negative first value, so the seed covers signed numbers.
    CRTCurves curves;
    curves.ImportCsv("120,5\n340,9\n-80,12\n500,15\n");
    stRTFileHeader header;
    header.m_nUnitMode = 1;
    {
        strivel::ByteWriter out;
        WriteCaptureBody(out, header, curves);
        Put("CaptureFileFuzz", "capture.rt3", out.Take());
        // Same header, no curves: the pair of seeds differs only in what the store holds.
        strivel::ByteWriter empty;
        CRTCurves none;
        WriteCaptureBody(empty, header, none);
        Put("CaptureFileFuzz", "empty.rt3", empty.Take());
    }
    {
        CRealTimeData store;
        store.ResetStore();
        CObjSequence sequence;
        sequence.AddStep(0, 3, 100, 0);
        sequence.AddStep(1, 1, 0, 2);
        strivel::ByteWriter out;
        // Reuses the capture's header, so the project is written with unit mode 1 too.
        WriteProject(out, store, header, sequence);
        Put("ProjectFileFuzz", "project.lvpb", out.Take());
    }
    {
        stUserRecord user;
        user.SetPasscode("1234");
        user.SetPermission(PERM_LEARN, 1);
        user.SetPermission(PERM_LOAD_PART, 1);
        Put("UserFileFuzz", "operator.svu", EncodeUserFile(user, UserFileKey()));
        // Set after operator.svu is written, so only the second file carries this right. That file
        // is also encoded with a text other than UserFileKey().
        user.bytes[stUserRecord::kAllRights] = 1;
        Put("UserFileFuzz", "admin-other-key.svu", EncodeUserFile(user, "another installation's key"));
    }
    {
        stReportInfo info;
        info.company = "Crimp Works";
        // The line break inside the address and the two part numbers below give the decoder a
        // multi-line text and a list with more than one item.
        info.address = "1 Press Road\r\nSpringfield";
        info.monitorSerial = "M-1001";
        info.deviceMake = "Press Co";
        info.sensorPartNumber = {"S-10", "S-20"};
        Put("CalibrationInfoFuzz", "info.bin", calibration::EncodeInfo(info));
    }
    {
        // The braces make a string of two bytes, the code and a zero. The form std::string(1, c)
        // used below makes a single byte.
        Put("HPXLinkFuzz", "status-request.bin", plant::Encode(std::string{char(HPX_REQUEST_STATUS), 0}));
        // Two framed records back to back in one file, so the cutter has to go on after the first.
        Put("HPXLinkFuzz", "connected-version.bin",
            plant::Encode(std::string(1, char(HPX_CONNECTED))) + plant::Encode(std::string{char(HPX_VERSION), 1, 2}));
        // The name is filled with zeros to 20 bytes: 4 letters and 16 zeros.
        Put("HPXLinkFuzz", "load-part-by-name.bin",
            plant::Encode(std::string(1, char(HPX_LOAD_PART_BY_NAME)) + "Hose" + std::string(16, '\0')));
        Put("HPXLinkFuzz", "curve-info.bin", plant::Encode(std::string{char(HPX_REQUEST_CURVE_INFO), 0, 1, 0}));
    }
    {
        Put("SerialRelayFuzz", "display-request.bin", relay::Encode(CObjCmdGeneric(uint8_t(1)).Serialized()));
        Put("SerialRelayFuzz", "capture-type-request.bin", relay::Encode(CObjCmdGeneric(uint8_t(250)).Serialized()));
        CObjConfigGUI display(0);
        display.Reset();
        // The option is set both in the field and in the block, so the two agree in the written
        // record.
        display.m_nOptionA = 2;
        display.m_Block.optionA = 2;
        // The relay's display frame: channel number, block length, block.
        const std::string body = display.Serialized().substr(3);
        // The length goes into one byte, so it is capped at 161 before the cast; a size of 300
        // would otherwise wrap to 44.
        std::string payload{char(CMD_CONFIG_GUI), 1, char(uint8_t(std::min<size_t>(body.size(), 161)))};
        payload += body;
        Put("SerialRelayFuzz", "display-record.bin", relay::Encode(payload));
    }
    {
        // Three frames in a row: open, a text, a step. The generic record loses its first byte,
        // its code, because the command code is given to CCmdBase separately.
        Put("WatchdogLinkFuzz", "progress.bin",
            frame::Encode(CCmdBase(kProgressOpen, std::string())) +
                frame::Encode(CCmdBase(CMD_GENERIC, CObjCmdGeneric(uint8_t(1), std::string("Copying files")).Serialized().substr(1))) +
                frame::Encode(CCmdBase(kProgressStep, std::string())));
        // The stamp starts at offset 64 between filler bytes, so a reader has to search for it.
        Put("WatchdogLinkFuzz", "version-stamp.bin", std::string(64, '\x7f') + "StrivelProductVersion=1.4.2.7" + std::string(40, ' '));
    }
    {
        // The names form one text in which each name, the last included, ends with a bar.
        Put("RemoteBridgeFuzz", "send-log.bin", Remote(REMOTE_SEND_LOG, CCmdRemote::kFlagName, "Line1.set|Line1.sez|", {}, 0));
        Put("RemoteBridgeFuzz", "listen.bin", Remote(REMOTE_LISTEN, CCmdRemote::kFlagValue, {}, {}, 1));
        // The first name steps out of its folder and the second is plain, so one list holds both
        // kinds.
        Put("RemoteBridgeFuzz", "escaping-name.bin",
            Remote(REMOTE_SEND_LOG_MANUAL, CCmdRemote::kFlagName, "../CurSettings/x.set|Line2.set|", {}, 0));
        // Both flags are set, so this seed carries a name and a value together.
        Put("RemoteUnitsFuzz", "log-start.bin",
            Remote(REMOTE_LOG_START, CCmdRemote::kFlagName | CCmdRemote::kFlagValue, "Line1.sez", {}, 3));
        // The data begins with the ZIP signature, as a piece of a compressed file would.
        Put("RemoteUnitsFuzz", "log-data.bin", Remote(REMOTE_LOG_DATA, CCmdRemote::kFlagData, {}, "PK\x03\x04 piece", 0));
        Put("RemoteUnitsFuzz", "log-end-escaping.bin",
            Remote(REMOTE_LOG_END, CCmdRemote::kFlagName, "../../etc/x.set", {}, 0));
    }
    {
        // Despite its name, this is a generic part-load record with a text.
        const std::string curve = CObjCmdGeneric(uint8_t(GEN_PART_LOAD), std::string("Hose")).Serialized();
        // A head of 20 bytes, zero except for a 4 at offset 4, then the four letters of the name
        // and two length-prefixed records.
        std::string import(20, '\0');
        import[4] = 4;
        import += "Hose";
        import += Framed(curve) + Framed(CObjCmdGeneric(uint8_t(1)).Serialized());
        Put("RecordsImportFuzz", "import.bin", import);
        // Drops the last 3 bytes, so the final record's length announces 3 more than are there.
        Put("RecordsImportFuzz", "cut-short.bin", import.substr(0, import.size() - 3));
    }
    {
        // Only the extension separates the names: this list gives "Hose" and "Cable 2", and
        // "Trailing" is left over because no extension follows it.
        Put("GenericRepliesFuzz", "part-list.bin",
            CObjCmdGeneric(uint8_t(GEN_PART_LIST), std::string("Hose.ppCable 2.ppTrailing")).Serialized());
        Put("GenericRepliesFuzz", "defaults-list.bin",
            CObjCmdGeneric(uint8_t(GEN_DEFAULTS_LIST), std::string("Line1.fdzLine2.fdz")).Serialized());
        Put("GenericRepliesFuzz", "io-list.bin", CObjCmdGeneric(uint8_t(GEN_IO_LIST), std::string("Press.io")).Serialized());
        // Numbers and names alternate, and a comma also follows the last name.
        Put("GenericRepliesFuzz", "methods.bin",
            CObjCmdGeneric(uint8_t(GEN_CAPSTUDY_SETUP), std::string("3,Peak,5,Area,12,Width at 50%,")).Serialized());
        // Odd pairs for the parser: a number beyond 32 bits, a negative one, a letter with an
        // empty name, and a last number with no name behind it.
        Put("GenericRepliesFuzz", "methods-odd.bin",
            CObjCmdGeneric(uint8_t(GEN_CAPSTUDY_SETUP), std::string("99999999999,Big,-3,Neg,x,,7")).Serialized());
    }
    return 0;
}
