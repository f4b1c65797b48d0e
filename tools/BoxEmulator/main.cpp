// StrivelBoxEmulator: the acquisition box on a pseudo-terminal, for tests and
// for running the unit without hardware.

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

// Turns the command line into options for a BoxEmulator, starts the box and keeps the process
// alive while the box does its work. Parse fills the options and two file paths that main itself
// uses; main then starts the box, publishes the terminal's path and enters a loop that ends once a
// signal has set g_stop. When a peak file is named, each pass of that loop rereads it and hands a
// changed, valid number to the running box. The help text below is what --help prints, and an
// unknown option prints it too.
constexpr const char* kUsage = R"(Usage: StrivelBoxEmulator [options]

Opens a pseudo-terminal and plays the acquisition box on it. Its path is
printed on standard output as STRIVEL_DAQ_PORT=<path>; give that variable to
the logic. The box answers status polls and configuration frames, records the
output words it is sent, and streams sample packets of synthetic crimp
strokes once a configuration enables its converters. Ends on SIGINT/SIGTERM.

Stream:
  --rate N          samples per second per converter (10000)
  --speed F         time factor; 10 streams ten times faster than real time (1)
  --firmware N      firmware version reported; 0 sends signed thousandths (2)
Firmware exchange (a new S-record image taken record by record; after it the
box reports the image's version and starts with its converters off):
  --firmware-fail STEP  fail the exchange at STEP: connect (answer nothing),
                    version (answer no version query), adc (answer no
                    configuration, so the converters are not seen off),
                    record (find one record spoilt every time), verify
                    (refuse the image at its end)
  --firmware-fail-record N  the record that --firmware-fail record spoils,
                    from 0 in file order (1)
  --packet-ms N     sample time carried by one packet (10)
Strokes (force in the driver's units, after scaling). ADC 1 and ADC 2 carry a
force stroke each press cycle, each ADC with its own faults; ADC 3 and ADC 4
carry the ram's distance, which moves the same way in every cycle:
  --baseline F      force between strokes (0.02)
  --peak F          force at the top of a stroke (2.0)
  --peak-adc K:F    force at the top of ADC K's strokes (K 1 or 2; else --peak)
  --peak-file FILE  the strokes' peak as a part of the peak above, read from
                    FILE (a number above 0, e.g. 0.45) whenever it changes:
                    the strokes that begin after the change have it (a stroke
                    under way keeps its peak), each change told on standard
                    output as "peak part F from stroke N"; write the file whole
                    (rename a written one onto it); no file: the whole peak
  --travel F        ram travel at the bottom of the stroke, in the driver's
                    distance units (4.7); the ram goes down evenly until a
                    good stroke's force tops out, then back up evenly
  --noise F         +/- uniform noise on every force value (0.005)
  --period MS       one press cycle (1000)
  --stroke MS       the force curve inside each cycle (300)
  --bad-every N     every N-th stroke is bad: its peak is lower (0 = none)
  --bad-adc LIST    the ADCs whose strokes --bad-every spoils, e.g. 2 (1,2)
  --bad-factor F    the bad stroke's peak as a part of the normal one (0.7)
  --bad-kinds LIST  the bad strokes' faults in turn, of low, high and shift,
                    e.g. low,high,shift,flat (low)
  --fault N:KIND[@ADC]  stroke N (from 1) has fault KIND (low, high, shift,
                    or flat: no stroke at all) on ADC 1 and 2, or with @1 or @2
                    on that ADC alone (winning over the faults without @);
                    KIND none keeps that ADC's stroke good; may be given more
                    than once, e.g. --fault 7:low@2 --fault 9:flat@1
  --high-factor F   a high peak as a part of the normal one (1.3)
  --shift F         how much later a shifted peak comes, as a part of the
                    stroke (0.15)
  --no-sensor       report the force sensors as not connected
Machine inputs (idle high; a pulse pulls the line low):
  --home-input K    input 1-4 pulsed at each stroke's start (0 = none)
  --tool-input K    input 1-4 pulsed at each stroke's top (0 = none)
  --pulse MS        length of those pulses (20)
  --inputs-at MS:HEX from MS of stream time on, the four lines carry the
                    levels HEX (bits 0-3, e.g. 0D pulls input 2 low); repeat
                    the option for a pattern over time
  --reset-input K   with --reset-on-output: pulse input K (for --pulse MS)
                    each time the word bit of that output comes on, as the
                    operator's reset button answering a lamp
  --reset-on-output N  output 1-6 whose word bit asks for that reset
  --reset-delay MS  stream time from that output word to the pulse (100)
Files:
  --record FILE     append one line per received output word:
                    "<monotonic clock in microseconds> <word as 4 hex digits>"
  --link PATH       also make PATH a symbolic link to the terminal (printed
                    as the path); a restarted emulator re-points it
  --port-file FILE  write the printed path into FILE
  --seed N          noise seed (1)
  --help            this text
)";

// The signal handler only sets this flag. The loop in main reads it, so the box is stopped from
// ordinary code, where calls that a signal handler must not make are allowed.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// The text of a small file; empty when there is none.
std::string ReadSmallFile(const std::string& path) {
    // A file that cannot be opened is not an error here: the read then delivers nothing and gcount
    // is 0, so the result is empty.
    std::ifstream in(path, std::ios::binary);
    std::string text(64, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cuts the buffer to the bytes really read. Without this a missing file would come back as 64
    // zero characters, and main would report it as a file with a bad number.
    text.resize(size_t(in.gcount()));
    return text;
}

// The part a peak file holds, when it holds one above 0 (blanks around it are allowed).
std::optional<double> ReadPeakPart(const std::string& text) {
    char* end = nullptr;
    // strtod skips leading blanks and leaves `end` behind the number. For "0.45\n" it stops at the
    // line break, the loop below steps over that, and the text is accepted because nothing else
    // follows; "0.45x" stops at the x and is refused.
    const double part = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\n' || *end == '\r' || *end == '\t')) ++end;
    // Text with no number leaves `end` at the start. Text of blanks alone gets past the checks on
    // `end`, but its value is 0 and fails the next one. Writing !(part > 0) instead of part <= 0
    // also refuses NaN, and isfinite refuses infinity.
    if (end == text.c_str() || !end || *end != '\0' || !(part > 0) || !std::isfinite(part)) return std::nullopt;
    return part;
}

// Reads the arguments from left to right. An empty result means the reason has already been
// printed, so the caller only has to exit. A repeated option replaces its earlier value, except
// that --bad-kinds and --inputs-at add to their lists and --fault adds an entry for each new
// stroke or stroke and ADC.
std::optional<BoxEmulatorOptions> Parse(int argc, char** argv, std::string& portFile, std::string& peakFile) {
    BoxEmulatorOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value it returns, so it may be called only once per option. It gives
        // null when the option is the last argument.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            // Exits before the rate and speed check at the end of Parse has run.
            std::exit(0);
        } else if (a == "--no-sensor") {
            o.sensorMissing = true;
            continue;
        }
        // From here on every option takes a value. A new flag without one has to be handled above,
        // or it would swallow the argument after it.
        if (!(v = value())) return std::nullopt;
        if (a == "--rate") o.rate = uint16_t(std::atoi(v));
        else if (a == "--speed") o.speed = std::atof(v);
        else if (a == "--firmware") o.firmware = uint8_t(std::atoi(v));
        else if (a == "--packet-ms") o.packetMs = unsigned(std::atoi(v));
        else if (a == "--firmware-fail") {
            const auto fault = ParseFirmwareFault(v);
            if (!fault) {
                std::cerr << "--firmware-fail takes connect, version, adc, record or verify\n";
                return std::nullopt;
            }
            o.firmwareFault = *fault;
        } else if (a == "--firmware-fail-record") o.firmwareFaultRecord = uint32_t(std::strtoul(v, nullptr, 10));
        else if (a == "--baseline") o.baseline = std::atof(v);
        else if (a == "--peak") o.peak = std::atof(v);
        else if (a == "--noise") o.noise = std::atof(v);
        else if (a == "--period") o.periodMs = unsigned(std::atoi(v));
        else if (a == "--stroke") o.strokeMs = unsigned(std::atoi(v));
        else if (a == "--bad-every") o.badEvery = unsigned(std::atoi(v));
        else if (a == "--bad-factor") o.badFactor = std::atof(v);
        else if (a == "--high-factor") o.highFactor = std::atof(v);
        else if (a == "--shift") o.shiftPart = std::atof(v);
        else if (a == "--bad-kinds") {
            // Takes one item per turn: "low,flat" gives "low", then "flat", and the list is empty
            // after the item that has no comma behind it.
            for (std::string_view list = v; !list.empty();) {
                const size_t comma = list.find(',');
                const StrokeFault kind = ParseStrokeFault(list.substr(0, comma));
                // None is the answer for a word that is no fault, so a misspelt kind ends the
                // program instead of being skipped.
                if (kind == StrokeFault::None) {
                    std::cerr << "--bad-kinds takes low, high, shift and flat\n";
                    return std::nullopt;
                }
                o.badKinds.push_back(kind);
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        } else if (a == "--fault") {
            // N:KIND or N:KIND@ADC
            const std::string_view text = v;
            const size_t colon = text.find(':');
            const size_t at = text.find('@');
            // For "7:low@2" the colon is at 1 and the @ at 5, so the name starts at 2 and has 5 -
            // 2 = 3 characters. Without an @ the length is huge and substr stops at the end of the
            // text. The min keeps the subtraction from wrapping when the @ comes before the colon;
            // the name is then empty.
            const std::string_view kindName =
                colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1, at - std::min(at, colon + 1));
            // Tells the word "none" apart from an unknown word, as the parsed kind is None for
            // both.
            const bool good = kindName == "none";
            const StrokeFault kind = ParseStrokeFault(kindName);
            // atoll stops at the colon and so reads just N. Text that does not start with a number
            // gives 0, which the check below refuses.
            const long long stroke = std::atoll(v);
            // 0 stands for "no @ given". A written @0 does not slip through as that, because the
            // check below also looks at whether there was an @.
            const int adc = at == std::string_view::npos ? 0 : std::atoi(v + at + 1);
            // A None kind passes only as the word "none" with an ADC, where it exempts that ADC
            // from a fault set for the stroke as a whole.
            if ((kind == StrokeFault::None && !(good && adc != 0)) || stroke <= 0 ||
                (at != std::string_view::npos && adc != 1 && adc != 2)) {
                std::cerr << "--fault needs N:KIND or N:KIND@ADC, KIND one of low, high, shift, flat (none with"
                             " @ADC), ADC 1 or 2\n";
                return std::nullopt;
            }
            // Faults for both ADCs are keyed by stroke, those for one ADC by stroke and ADC, so
            // both can be held for the same stroke.
            if (adc == 0) o.faultAt[uint64_t(stroke)] = kind;
            else o.faultOn[{uint64_t(stroke), adc}] = kind;
        } else if (a == "--bad-adc") {
            // Cleared first, so the list replaces the earlier choice instead of adding to it.
            o.badAdcs = 0;
            for (std::string_view list = v; !list.empty();) {
                const size_t comma = list.find(',');
                const std::string_view item = list.substr(0, comma);
                if (item != "1" && item != "2") {
                    std::cerr << "--bad-adc takes a list of 1 and 2\n";
                    return std::nullopt;
                }
                // ADC 1 is bit 0 and ADC 2 is bit 1: "1,2" gives 1 | 2 = 3, and naming an ADC
                // twice changes nothing.
                o.badAdcs = uint8_t(o.badAdcs | (item == "1" ? 1 : 2));
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        } else if (a == "--peak-adc") {
            const char* colon = std::strchr(v, ':');
            const int adc = std::atoi(v);
            // atoi stops at the colon, so "2:1.5" gives ADC 2 and a peak of 1.5, stored at index
            // 1. A force that is no number reads as 0 and is refused here.
            if (!colon || (adc != 1 && adc != 2) || !(std::atof(colon + 1) > 0)) {
                std::cerr << "--peak-adc needs K:F with K 1 or 2 and F above 0\n";
                return std::nullopt;
            }
            o.adcPeak[adc - 1] = std::atof(colon + 1);
        }
        else if (a == "--travel") o.travel = std::atof(v);
        else if (a == "--home-input") o.homeInput = std::atoi(v);
        else if (a == "--tool-input") o.toolInput = std::atoi(v);
        else if (a == "--pulse") o.pulseMs = unsigned(std::atoi(v));
        else if (a == "--inputs-at") {
            const char* colon = std::strchr(v, ':');
            if (!colon) {
                std::cerr << "--inputs-at needs MS:HEX\n";
                return std::nullopt;
            }
            // "200:0D" becomes 200 ms and the levels 0x0D. The mask keeps the bits of the four
            // lines and drops higher ones. Entries may be given in any order of time.
            o.inputSchedule.push_back({unsigned(std::atoi(v)), uint8_t(std::strtoul(colon + 1, nullptr, 16) & 0x0F)});
        }
        else if (a == "--reset-input") o.resetInput = std::atoi(v);
        else if (a == "--reset-on-output") o.resetOutput = std::atoi(v);
        else if (a == "--reset-delay") o.resetDelayMs = unsigned(std::atoi(v));
        else if (a == "--record") o.record = v;
        else if (a == "--link") o.linkPath = v;
        else if (a == "--port-file") portFile = v;
        else if (a == "--peak-file") peakFile = v;
        else if (a == "--seed") o.seed = uint32_t(std::strtoul(v, nullptr, 10));
        else {
            std::cerr << "unknown option " << a << "\n" << kUsage;
            return std::nullopt;
        }
    }
    // Checked after the loop, when the final values are known. A value that is no number has been
    // read as 0 and is caught here as well.
    if (o.rate == 0 || o.speed <= 0) {
        std::cerr << "--rate and --speed must be above 0\n";
        return std::nullopt;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::string portFile, peakFile;
    auto options = Parse(argc, argv, portFile, peakFile);
    // Status 2 means a refused command line, 1 a box that could not start, so a calling script can
    // tell them apart.
    if (!options) return 2;
    BoxEmulator box(*options);
    std::string error;
    if (!box.Start(&error)) {
        std::cerr << "StrivelBoxEmulator: " << error << "\n";
        return 1;
    }
    // The handlers are in place before the path is printed, so whoever has read the path can
    // already end the program with a signal and get an orderly stop.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // endl flushes. Into a pipe or file the line could otherwise sit in the buffer while the loop
    // runs, and a reader waiting for the path would not get it.
    std::cout << "STRIVEL_DAQ_PORT=" << box.Path() << std::endl;
    // The temporary stream closes at the end of the statement, so the whole line is written out
    // while the program runs on.
    if (!portFile.empty()) std::ofstream(portFile) << box.Path() << "\n";
    std::string peakText;
    while (!g_stop) {
        if (!peakFile.empty()) {
            const std::string text = ReadSmallFile(peakFile);
            // Compares the content, so rewriting the same text does nothing. The new text is
            // remembered even when it holds no usable number, which keeps the complaint to one per
            // change. An empty or absent file is passed over silently.
            if (text != peakText) {
                peakText = text;
                if (const std::optional<double> part = ReadPeakPart(text)) {
                    // The box decides from which stroke the part holds and returns that number;
                    // the printed line lets a test know which strokes to expect it in.
                    const uint64_t from = box.SetPeakPart(*part);
                    std::cout << "peak part " << *part << " from stroke " << from << std::endl;
                } else if (!text.empty()) {
                    std::cerr << "StrivelBoxEmulator: " << peakFile << " holds no part above 0\n";
                }
            }
        }
        // The sleep also bounds how long a stop request waits to be noticed. With a peak file it
        // is shorter, so that a change reaches the box soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(peakFile.empty() ? 50 : 10));
    }
    box.Stop();
    return 0;
}
