// The body's codings, gzip and deflate, content and transfer codings
// alike, undone with zlib, so that a compressed stream that does not
// reach its end is refused rather than stored cut short.
#include <cstdio>
#include <cstring>

#include "httpget.h"

namespace {

// The stages of a list of codings ("gzip, deflate"), in the order
// applied, added after those of the decoder; false for one not known.
bool add_codings(Decoder* d, const char* list) {
  for (const char* p = list; *p != '\0';) {
    p += std::strspn(p, ", \t");
    size_t length = std::strcspn(p, ", \t");
    if (length == 0) break;
    bool identity = length == 8 && starts_with_ignoring_case(p, "identity");
    bool known = (length == 4 && starts_with_ignoring_case(p, "gzip")) ||
                 (length == 6 && starts_with_ignoring_case(p, "x-gzip")) ||
                 (length == 7 && starts_with_ignoring_case(p, "deflate"));
    p += length;
    if (identity) continue;
    if (!known || d->count == kMaxCodings) return false;
    Stage& st = d->stages[d->count++];
    st = {};
    inflateInit2(&st.z, MAX_WBITS + 32);  // a gzip or a zlib wrapper
  }
  return true;
}

// The stage's input from data again, as raw deflate.
void restart_raw(Stage* st, const char* data, size_t size) {
  st->raw_tried = true;
  inflateEnd(&st->z);
  st->z = {};
  inflateInit2(&st->z, -MAX_WBITS);
  st->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  st->z.avail_in = static_cast<uInt>(size);
}

// Passes data through the stages from index on, then into the sink. A
// stage that ends with input left takes it as the next member of the
// same coding, as gzip allows.
bool decode_from(Decoder* d, int index, const char* data, size_t size, BodySink sink,
                 void* context) {
  if (index == d->count) return sink(context, data, size);
  Stage& st = d->stages[index];
  st.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  st.z.avail_in = static_cast<uInt>(size);
  while (st.z.avail_in > 0) {
    if (st.ended) {
      // Another member follows the one that ended.
      inflateReset(&st.z);
      st.ended = false;
    }
    char out[16384];
    st.z.next_out = reinterpret_cast<Bytef*>(out);
    st.z.avail_out = sizeof out;
    int status = inflate(&st.z, Z_NO_FLUSH);
    if (status == Z_DATA_ERROR && !st.produced && !st.raw_tried) {
      restart_raw(&st, data, size);
      continue;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      std::snprintf(d->error, sizeof d->error, "%s", st.z.msg != nullptr ? st.z.msg : "bad data");
      return false;
    }
    size_t produced = sizeof out - st.z.avail_out;
    if (produced > 0) st.produced = true;
    if (produced > 0 && !decode_from(d, index + 1, out, produced, sink, context)) return false;
    if (status == Z_STREAM_END) st.ended = true;
    if (status == Z_BUF_ERROR && produced == 0) break;
  }
  return true;
}

}  // namespace

// Every stage tells gzip from zlib by the stream's own wrapper, so the
// order in which the codings stand does not matter, only how many there
// are.
bool start_decoder(Decoder* d, const char* content_codings, const char* transfer_codings) {
  d->count = 0;
  if (!add_codings(d, content_codings)) {
    std::snprintf(d->error, sizeof d->error, "Content-Encoding: %s", content_codings);
    return false;
  }
  if (!add_codings(d, transfer_codings)) {
    std::snprintf(d->error, sizeof d->error, "Transfer-Encoding: %s", transfer_codings);
    return false;
  }
  return true;
}

bool decode(Decoder* d, const char* data, size_t size, BodySink sink, void* context) {
  return decode_from(d, 0, data, size, sink, context);
}

bool decoder_done(const Decoder* d) {
  for (int i = 0; i < d->count; ++i)
    if (!d->stages[i].ended) return false;
  return true;
}

void end_decoder(Decoder* d) {
  for (int i = 0; i < d->count; ++i) inflateEnd(&d->stages[i].z);
  d->count = 0;
}
