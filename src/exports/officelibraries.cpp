// The libxlsxwriter and libzip functions the exports call, loaded when first called.
//
// Only the office exports need these libraries, and they bring others with them (libcrypto,
// minizip, bzip2...): every run of a program linked with them would pay for loading them.
// So the programs are not linked with them: each function below has the name and
// signature of the library's own and forwards to it, opening the library (by the soname
// found at build time) on the first call of any of its functions.
//
// A function the code starts to call is added here with its library; the headers' own
// declarations make a wrong signature a compile error.

#include <xlsxwriter.h>
#include <zip.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

enum class Library { Xlsx, Zip };

void* Handle(Library library)
{
    // One opening per library, made once whichever thread calls first.
    const auto open = [](const char* name) {
        void* h = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!h) {
            // A dependency of the package: without it, no caller could go on.
            std::fprintf(stderr, "tapestamp: cannot load %s: %s\n", name, dlerror());
            std::abort();
        }
        return h;
    };
    if (library == Library::Xlsx) {
        static void* h = open(TAPESTAMP_XLSXWRITER_SONAME);
        return h;
    }
    static void* h = open(TAPESTAMP_LIBZIP_SONAME);
    return h;
}

void* Symbol(Library library, const char* name)
{
    // Searched in the library and its dependencies, never in the program.
    void* symbol = dlsym(Handle(library), name);
    if (!symbol) {
        std::fprintf(stderr, "tapestamp: %s\n", dlerror());
        std::abort();
    }
    return symbol;
}

}  // namespace

#define FORWARD(library, result, name, params, args)                                                   \
    result name params                                                                                 \
    {                                                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>(Symbol(Library::library, #name));   \
        return real args;                                                                              \
    }

extern "C" {

FORWARD(Xlsx, void, format_set_align, (lxw_format *format, uint8_t alignment), (format, alignment))
FORWARD(Xlsx, void, format_set_bg_color, (lxw_format *format, lxw_color_t color), (format, color))
FORWARD(Xlsx, void, format_set_bold, (lxw_format *format), (format))
FORWARD(Xlsx, void, format_set_bottom, (lxw_format *format, uint8_t style), (format, style))
FORWARD(Xlsx, void, format_set_font_color, (lxw_format *format, lxw_color_t color), (format, color))
FORWARD(Xlsx, void, format_set_font_size, (lxw_format *format, double size), (format, size))
FORWARD(Xlsx, void, format_set_indent, (lxw_format *format, uint8_t level), (format, level))
FORWARD(Xlsx, void, format_set_left, (lxw_format *format, uint8_t style), (format, style))
FORWARD(Xlsx, void, format_set_num_format, (lxw_format *format, const char *num_format), (format, num_format))
FORWARD(Xlsx, void, format_set_pattern, (lxw_format *format, uint8_t index), (format, index))
FORWARD(Xlsx, void, format_set_right, (lxw_format *format, uint8_t style), (format, style))
FORWARD(Xlsx, void, format_set_text_wrap, (lxw_format *format), (format))
FORWARD(Xlsx, void, format_set_top, (lxw_format *format, uint8_t style), (format, style))
FORWARD(Xlsx, char *, lxw_strerror, (lxw_error error_num), (error_num))
FORWARD(Xlsx, lxw_format *, workbook_add_format, (lxw_workbook *workbook), (workbook))
FORWARD(Xlsx, lxw_worksheet *, workbook_add_worksheet, (lxw_workbook *workbook, const char *sheetname), (workbook, sheetname))
FORWARD(Xlsx, lxw_error, workbook_close, (lxw_workbook *workbook), (workbook))
FORWARD(Xlsx, lxw_workbook *, workbook_new, (const char *filename), (filename))
FORWARD(Xlsx, void, worksheet_fit_to_pages, (lxw_worksheet *worksheet, uint16_t width, uint16_t height), (worksheet, width, height))
FORWARD(Xlsx, lxw_error, worksheet_set_column, (lxw_worksheet *worksheet, lxw_col_t first_col, lxw_col_t last_col, double width, lxw_format *format), (worksheet, first_col, last_col, width, format))
FORWARD(Xlsx, lxw_error, worksheet_set_footer, (lxw_worksheet *worksheet, const char *string), (worksheet, string))
FORWARD(Xlsx, lxw_error, worksheet_set_header, (lxw_worksheet *worksheet, const char *string), (worksheet, string))
FORWARD(Xlsx, void, worksheet_set_landscape, (lxw_worksheet *worksheet), (worksheet))
FORWARD(Xlsx, void, worksheet_set_margins, (lxw_worksheet *worksheet, double left, double right, double top, double bottom), (worksheet, left, right, top, bottom))
FORWARD(Xlsx, void, worksheet_set_paper, (lxw_worksheet *worksheet, uint8_t paper_type), (worksheet, paper_type))
FORWARD(Xlsx, lxw_error, worksheet_set_row, (lxw_worksheet *worksheet, lxw_row_t row, double height, lxw_format *format), (worksheet, row, height, format))
FORWARD(Xlsx, lxw_error, worksheet_write_blank, (lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, lxw_format *format), (worksheet, row, col, format))
FORWARD(Xlsx, lxw_error, worksheet_write_formula_str, (lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, const char *formula, lxw_format *format, const char *result), (worksheet, row, col, formula, format, result))
FORWARD(Xlsx, lxw_error, worksheet_write_number, (lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, double number, lxw_format *format), (worksheet, row, col, number, format))
FORWARD(Xlsx, lxw_error, worksheet_write_string, (lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, const char *string, lxw_format *format), (worksheet, row, col, string, format))
FORWARD(Zip, int, zip_close, (zip_t* archive), (archive))
FORWARD(Zip, void, zip_discard, (zip_t* archive), (archive))
FORWARD(Zip, void, zip_error_fini, (zip_error_t* error), (error))
FORWARD(Zip, void, zip_error_init_with_code, (zip_error_t* error, int code), (error, code))
FORWARD(Zip, const char*, zip_error_strerror, (zip_error_t* error), (error))
FORWARD(Zip, zip_int64_t, zip_file_add, (zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags), (archive, name, source, flags))
FORWARD(Zip, zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error))
FORWARD(Zip, int, zip_set_file_compression, (zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level), (archive, index, method, level))
FORWARD(Zip, zip_source_t*, zip_source_buffer, (zip_t* archive, const void* data, zip_uint64_t length, int freeData), (archive, data, length, freeData))
FORWARD(Zip, void, zip_source_free, (zip_source_t* source), (source))
FORWARD(Zip, const char*, zip_strerror, (zip_t* archive), (archive))

}  // extern "C"
