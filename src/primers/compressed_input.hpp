// Input files that may be compressed with gzip or bgzip (the usual .fa.gz and
// .bed.gz downloads): recognised by their magic bytes, not their names, and
// inflated through zlib into a temporary file that the plain readers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

// True when the next two bytes of a seekable stream are the gzip magic
// (1f 8b); the position is left where it was. False for a pipe.
bool starts_gzip(FILE *stream);

// A stream with the plain content of `stream`, positioned at its start:
// - gzip or bgzip content (several members included) is inflated into a
//   temporary file, which is returned; `stream` is closed;
// - with `copyPipes`, a stream that cannot seek (a pipe) is copied into a
//   temporary file first (and inflated if it holds gzip), `stream` closed;
// - anything else is `stream` itself.
// The plain content may take at most `limit` bytes (0: no limit of its own),
// and a temporary copy no more than the folder of temporary files can hold,
// less a reserve of 1 GiB for the rest of the machine, so that a gzip bomb or
// an endless pipe stops at a bound; beyond it
// prints "Could not read %s: its content is larger than %s" with `what`.
// On other failures prints "Could not decompress %s" (or the copy's message)
// with `what`. On every failure closes `stream` and returns nullptr.
FILE *plain_stream(FILE *stream, const char *what, bool copyPipes, uint64_t limit = 0);

// Reads the plain content of `stream` from where it stands to its end, block
// by block, without keeping more than a block: gzip or bgzip content (several
// members included; told by its first bytes, also on a pipe) is inflated,
// anything else passed as it is. `consume` gets each block in order. Returns
// false when the stream cannot be read or its gzip data is damaged or cut
// short, after "Could not decompress %s" (or "Could not read %s") with
// `what`; the blocks passed until then are not to be trusted. The caller
// closes `stream`.
bool read_plain_blocks(FILE *stream, const char *what, const std::function<void(const char *, size_t)> &consume);
