// JPEG through libjpeg-turbo. libjpeg reports a fatal error by calling the
// error manager's error_exit, which must not return; it leaves through
// longjmp to the one function that drives the library, which holds no C++
// object of its own, so nothing is skipped that would need destroying. The
// stream's exceptions are caught in the callback that writes, kept, and
// raised again once the library has been left.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "Encoders/Encoders.h"
#include "platform/PhaseTiming.h"

namespace pg {

namespace {

// What the library's callbacks reach through the compressor's client_data.
struct TJPEGState {
    jpeg_compress_struct Info{};
    jpeg_error_mgr Errors{};
    jpeg_destination_mgr Destination{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    TStream* Stream = nullptr;
    std::exception_ptr StreamError;
    // The encoded bytes are handed to the stream in pieces of this size.
    static constexpr size_t kPiece = 64 * 1024;
    JOCTET Piece[kPiece] = {};
};

TJPEGState& StateOf(j_common_ptr info) { return *static_cast<TJPEGState*>(info->client_data); }
TJPEGState& StateOf(j_compress_ptr info) { return *static_cast<TJPEGState*>(info->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
    TJPEGState& state = StateOf(info);
    (*info->err->format_message)(info, state.Message);
    std::longjmp(state.Jump, 1);
}

// Warnings (a corrupt input does not arise when compressing) are not printed:
// standard output may be carrying the picture itself.
void OutputMessage(j_common_ptr) {}

void InitDestination(j_compress_ptr info) {
    TJPEGState& state = StateOf(info);
    state.Destination.next_output_byte = state.Piece;
    state.Destination.free_in_buffer = TJPEGState::kPiece;
}

// Hands count bytes of the piece to the stream; false, with the stream's
// exception kept, when it does not take them.
bool WritePiece(TJPEGState& state, size_t count) {
    try {
        state.Stream->WriteBuffer(state.Piece, static_cast<int32_t>(count));
        return true;
    } catch (...) {
        state.StreamError = std::current_exception();
        return false;
    }
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
    TJPEGState& state = StateOf(info);
    // The whole piece, whatever free_in_buffer says (the library's contract).
    if (!WritePiece(state, TJPEGState::kPiece)) std::longjmp(state.Jump, 1);
    InitDestination(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    TJPEGState& state = StateOf(info);
    const size_t used = TJPEGState::kPiece - state.Destination.free_in_buffer;
    if (used > 0 && !WritePiece(state, used)) std::longjmp(state.Jump, 1);
}

// The rows of the picture as libjpeg reads them.
struct TRows {
    const uint8_t* Top;
    int64_t Stride;
    JDIMENSION Width, Height;
    J_COLOR_SPACE Layout;
    int Components;
};

// Drives the library from start to end; false when it left through longjmp
// (a library error in state.Message, or a stream error in StreamError). No
// object with a destructor lives here, and nothing changed after setjmp is
// read after the jump.
bool Compress(TJPEGState& state, const TRows& rows, int quality) {
    jpeg_compress_struct* info = &state.Info;
    if (setjmp(state.Jump) != 0) return false;
    jpeg_create_compress(info);  // keeps err and client_data, clears the rest
    info->dest = &state.Destination;
    info->image_width = rows.Width;
    info->image_height = rows.Height;
    info->in_color_space = rows.Layout;
    info->input_components = rows.Components;
    jpeg_set_defaults(info);  // YCbCr, 4:2:0, baseline, JFIF
    if (quality >= kJPEGFullColorQuality) {
        info->comp_info[0].h_samp_factor = 1;
        info->comp_info[0].v_samp_factor = 1;
    }
    jpeg_set_quality(info, quality, TRUE);  // quantisers capped at 255: baseline
    info->optimize_coding = TRUE;
    jpeg_start_compress(info, TRUE);
    // Up to 16 rows a call, a whole band of 4:2:0 blocks.
    JSAMPROW band[16];
    while (info->next_scanline < info->image_height) {
        JDIMENSION count = 0;
        for (; count < 16 && info->next_scanline + count < info->image_height; ++count) {
            const uint8_t* row = rows.Top + rows.Stride * (info->next_scanline + count);
            band[count] = const_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(info, band, count);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

void SaveJPEG(const TBitmap& picture, TStream& stream, int quality) {
    if (quality < kMinQuality || quality > kMaxQuality)
        throw EJPEGError("JPEG quality must be " + std::to_string(kMinQuality) + " to " + std::to_string(kMaxQuality) +
                         ", not " + std::to_string(quality));
    const int bits = picture.BitsPerPixel();
    if (bits != 24 && bits != 32)
        throw EJPEGError("The JPEG encoder takes pictures of 24 or 32 bits per pixel, not " + std::to_string(bits));
    if (picture.Width() <= 0 || picture.Height() <= 0) throw EJPEGError("The picture is empty: no JPEG can be made of it");

    TRows rows{};
    rows.Top = picture.ScanLine(0);
    rows.Stride = picture.RowStride();
    rows.Width = static_cast<JDIMENSION>(picture.Width());
    rows.Height = static_cast<JDIMENSION>(picture.Height());
    // The fourth byte of a screen copy is unused; JCS_EXT_BGRX skips it.
    rows.Layout = bits == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    rows.Components = bits / 8;

    // About 64 KiB with the output piece: on the heap, not the stack.
    auto state = std::make_unique<TJPEGState>();
    state->Info.err = jpeg_std_error(&state->Errors);
    state->Info.client_data = state.get();
    state->Errors.error_exit = ErrorExit;
    state->Errors.output_message = OutputMessage;
    state->Destination.init_destination = InitDestination;
    state->Destination.empty_output_buffer = EmptyOutputBuffer;
    state->Destination.term_destination = TermDestination;
    state->Stream = &stream;

    const bool done = Compress(*state, rows, quality);
    jpeg_destroy_compress(&state->Info);
    if (state->StreamError) std::rethrow_exception(state->StreamError);
    if (!done) throw EJPEGError(std::string("Cannot write the JPEG picture: ") + state->Message);
    PG_PHASE("JPEG encoded and written");
}

}  // namespace pg
