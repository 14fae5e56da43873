// The usage text of tapestamp-cli and the table of its commands; plain C++, no Qt, since the
// front end prints it without loading the modules.

#include "cli/usage.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace ts {

// TAPESTAMP_VERSION is pasted onto the fixed text at compile time, so the build must define it as
// a string literal.
const char* const CliVersion = "tapestamp-cli (Tapestamp) " TAPESTAMP_VERSION;

// Kept outside the anonymous namespace because usage.h declares it extern; the info row of the
// table points at this same text, so both print identical lines.
const char* const InfoUsage =
    "  info [--sort ORDER] [--csv|--json] PATHS...\n"
    "                          one row per AVI file with every field of its record; PATHS\n"
    "                          are files, folders (searched through for .avi files) and\n"
    "                          playlists (.txt); ORDER is alpha (default), datecode,\n"
    "                          timecode, duration, size, modify, extension or path\n"
    "  info --export OUT.csv|OUT.xlsx [--columns ID,...] [--overwrite] PATHS...\n"
    "                          writes the file-list export instead: one row per file with\n"
    "                          the chosen columns (default: the stored choice, Selected),\n"
    "                          as CSV or a spreadsheet\n";

namespace {

// PrintUsage writes this before the commands' lines and UsageTail after them; neither belongs to
// one command's usage.
const char* const UsageHead =
    "usage: tapestamp-cli COMMAND [OPTIONS] FILE... (\"--\" ends the options)\n"
    "commands:\n";
const char* const UsageTail =
    "Commands that write (audio, copy, shift, scenes --thumbnails, run, riff --report) never\n"
    "replace an existing file unless --overwrite is given.\n"
    "FILE is a DV type 1 or type 2 AVI file or a raw .dv file (copy, shift: an AVI file).\n";

constexpr CliModule Files = CliModule::Files;
constexpr CliModule Batch = CliModule::Batch;

// The order of the rows is the order of the usage text. Each Usage string is laid out for
// PrintCommandUsage: synopsis from column 2, continuation lines indented further, description from
// column 26 or after two blanks, every line ending in a newline. The 12 in the type must match the
// rows given: more fail to compile, and fewer leave entries with a null Name and Usage that the
// lookup and printers would read.
const std::array<CliCommandInfo, 12> Commands = {{
    {"frames",
     "  frames [--audio] FILE   one CSV line per frame: frame,datecode,timecode,wide,ntsc,\n"
     "                          sample_rate,quantization,channels (after a header line);\n"
     "                          --audio adds audio_samples,audio_peak\n",
     Files},
    {"breaks",
     "  breaks FILE             one line per scene: first_frame,end_frame,datecode\n",
     Files},
    {"audio",
     "  audio [--pair 1|2] [--overwrite] FILE OUT\n"
     "                          writes the sound of stereo pair 1 (or 2) to OUT as raw\n"
     "                          16-bit little-endian interleaved samples\n",
     Files},
    {"copy",
     "  copy [--type2] [--overwrite] FILE OUT\n"
     "                          copies every stream of an AVI file into a new AVI file;\n"
     "                          --type2 turns DV type 1 into type 2 on the way\n",
     Files},
    {"scenes",
     "  scenes [--details] [--thumbnails DIR] [--overwrite] FILE\n"
     "                          the scenes of the file's scn file (or its single scene):\n"
     "                          scene,first_frame,end_frame,start,end,duration,title,subtitle;\n"
     "                          --details adds datecode,timecode of each first frame,\n"
     "                          --thumbnails writes DIR/scene_NNNN.png and adds thumbnail\n",
     Batch},
    {"shift",
     "  shift --hours H [--overwrite] FILE OUT\n"
     "                          copies a DV AVI file with every datecode moved by H hours\n",
     Files},
    {"info", InfoUsage, Files},
    {"settings",
         "  settings list | get NAME | set NAME VALUE | reset NAME | mode [normal|portable|none]\n"
         "                          the stored settings (NAME=VALUE per line), one value, a new\n"
         "                          value, the default again; mode shows or moves the storage\n",
     Batch},
    {"commands",
         "  commands [FILES...]     every batch command with what it does; with files, for each\n"
         "                          file whether the command shows and applies\n",
     Batch},
    {"run",
         "  run COMMAND [--param VALUE] [--param SETTING=VALUE] [--yes] [--overwrite]\n"
         "      [--save-folder DIR] FILES|FOLDERS|PLAYLISTS...\n"
         "                          runs a batch command over the files (folders searched for\n"
         "                          .avi files, .txt files read as playlists); --yes answers every\n"
         "                          question yes, --overwrite allows replacing existing outputs;\n"
         "                          the stored settings apply (see settings); --param\n"
         "                          SETTING=VALUE and --save-folder override them for this run;\n"
         "                          SETTING is a stored setting the commands read (IncrustX,\n"
         "                          IncrustY, WhenIncrust, DureeIncrustation, StandardDV, RatioDV,\n"
         "                          FrequenceDV, SameFolder, DossierSave, TemplateRenommer...),\n"
         "                          TimeDifference (days) or InlayAlignment (0 to 3)\n",
     Batch},
    {"riff",
         "  riff [--report OUT] [--overwrite] FILE\n"
         "                          the RIFF structure of FILE with its header fields and the\n"
         "                          damage found; --report writes it to OUT instead of stdout\n",
     Files},
    {"script",
         "  script [--yes] [--overwrite] [--max-steps N] FILE [ARGS...]\n"
         "                          compiles and runs the Pascal script FILE (ParamStr(1)... are\n"
         "                          the ARGS); showmessage prints on standard output; Ctrl-C\n"
         "                          stops it; --yes and --overwrite answer the commands' questions\n",
     Batch},
}};

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const CliCommandInfo> CliCommands()
{
    return Commands;
}

// A linear, case-sensitive exact match with strcmp; `name` must not be null, and the pointer
// returned points into the static table.
const CliCommandInfo* FindCliCommand(const char* name)
{
    for (const CliCommandInfo& c : Commands)
        if (std::strcmp(c.Name, name) == 0)
            return &c;
    return nullptr;
}

// Nothing is added between the pieces, so each Usage string must end with its own newline.
void PrintUsage(std::FILE* out)
{
    std::fputs(UsageHead, out);
    for (const CliCommandInfo& c : Commands)
        std::fputs(c.Usage, out);
    std::fputs(UsageTail, out);
}

// Each line is split at its first non-blank: text starting before column 26 is synopsis up to the
// first double blank. For frames, '  frames [--audio] FILE   one CSV line...' gives 'usage:
// tapestamp-cli frames [--audio] FILE' then '  one CSV line...'. For info, the first line has no
// double blank, so it is all synopsis; the lines indented by 26 give description lines only, and '
// info --export ...' starts with '   or: tapestamp-cli'.
void PrintCommandUsage(const CliCommandInfo& command, std::FILE* out)
{
    // A command's lines hold its synopsis from the third column (the lines of a long one go
    // on indented further; a command of several forms names itself again) and what it does
    // from the description column, on the same line after two blanks or on lines of its own.
    constexpr size_t descriptionColumn = 26;
    bool firstSynopsisLine = true;
    for (const char* line = command.Usage; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end)
            end = line + std::strlen(line);
        const char* text = line + std::strspn(line, " ");
        const char* description = text;
        // An indent of 26 or more means a description line alone; this branch is skipped and
        // description stays at text.
        if (size_t(text - line) < descriptionColumn) {
            // strstr may find a double blank on a later line, so a gap at or past this line's end
            // counts as none and the whole line is synopsis.
            const char* gap = std::strstr(text, "  ");
            const char* synopsisEnd = gap && gap < end ? gap : end;
            // A line that names the command again is another form of it.
            const size_t name = std::strlen(command.Name);
            // Requiring a blank or the line's end after the name keeps a word that merely begins
            // with the name from counting as another form.
            const bool form = std::strncmp(text, command.Name, name) == 0 && (text[name] == ' ' || text + name == end);
            // Lines that neither come first nor name the command again, such as run's second line,
            // continue the synopsis under blanks.
            std::fputs(firstSynopsisLine ? "usage: tapestamp-cli " : form ? "   or: tapestamp-cli " : "                         ", out);
            std::fwrite(text, 1, size_t(synopsisEnd - text), out);
            std::fputc('\n', out);
            firstSynopsisLine = false;
            // When the synopsis fills the line, synopsisEnd is the newline and strspn skips
            // nothing, so description equals end and no description line is written.
            description = synopsisEnd + std::strspn(synopsisEnd, " ");
        }
        if (description < end) {
            std::fputs("  ", out);
            std::fwrite(description, 1, size_t(end - description), out);
            std::fputc('\n', out);
        }
        // The last line may lack a newline; end then points at the terminator and the loop stops.
        line = *end ? end + 1 : end;
    }
}

// Returns 2, the same status RunSettingsCommand gives for a malformed command line.
int UsageError(const char* message)
{
    if (message)
        std::fprintf(stderr, "tapestamp-cli: %s\n", message);
    PrintUsage(stderr);
    return 2;
}

}  // namespace ts
