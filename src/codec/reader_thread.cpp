#include "reader_thread.hpp"

#if !defined(_WIN32)  // no reader thread on Windows: start_reader_thread gives none

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../platform/platform.hpp"

namespace csv {

namespace {

// A handful of batches, each closed at a thousand rows, 16,384 values or 256 KB of text, so that
// the worker runs ahead by a bounded amount whatever the rows look like, and a handover, which
// can cost a wake-up of the other thread, comes once in many rows.
constexpr unsigned batch_count = 4;
constexpr size_t batch_rows = 1024, batch_values = 16384, batch_text = 256 * 1024;
// A batch that one huge row has grown past these gives its memory back before it is filled again.
constexpr size_t kept_text = 1024 * 1024, kept_values = 64 * 1024;
// The file is read this much at a time; a record longer than long_record first sends the rows
// before it to the Lua thread.
constexpr size_t chunk_bytes = 64 * 1024, long_record = 256 * 1024;

// How long the Lua thread, finding no batch ready, looks again before it sleeps: about as long
// as a batch takes the worker, so that it seldom waits for a wake-up (which can take a tenth of a
// millisecond on a virtual machine) while the worker is running, and wastes little when the
// worker is slow. The worker, finding every batch full, sleeps at once: the Lua thread has
// batches to go on with while it wakes.
constexpr long spin_nanoseconds = 250000;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

long long now_nanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The two threads write different batches at once, so each batch, and the count of its rows taken
// that only the Lua thread writes, has cache lines of its own.
constexpr size_t cache_line = 64;

struct alignas(cache_line) batch {
    growable<prepared_row> rows;  // room for batch_rows, reserved at the start
    growable<prepared_value> values;
    byte_buffer text;
    alignas(cache_line) size_t taken;  // rows the Lua thread has taken
};

// Bumped in the child of every fork: a worker started before then is not in that process.
unsigned fork_generation = 0;
pthread_once_t fork_watch = PTHREAD_ONCE_INIT;

void note_fork_in_child() { ++fork_generation; }
// The C library drops the handler when the module is unloaded.
void watch_forks() { pthread_atfork(nullptr, nullptr, note_fork_in_child); }

}  // namespace

struct reader_thread {
    pthread_t thread;
    unsigned generation;  // fork_generation when the worker started
    pthread_mutex_t lock;
    pthread_cond_t filled;   // a batch is ready
    pthread_cond_t emptied;  // a batch is free again, or the worker is asked to stop
    batch batches[batch_count];
    // Under the lock: the batches are a ring, filled in order at `fill` and taken at `take`.
    // The batch at `take` is the Lua thread's while `ready` > 0, the one at `fill` the worker's
    // while `ready` < batch_count. `ready` is also read without the lock, atomically, to spin on.
    unsigned ready, fill, take;
    bool stop;
    bool finished;  // the Lua thread has taken the last row
    alignas(cache_line) reader_work work;  // the worker's; its input takes chunks of `file`
    FILE *file;                            // the worker's
    record_buffers record;                 // the worker's
};

namespace {

// Turns a record into a row of `b`: its width checked, its values prepared.
void prepare_row(reader_thread *t, const record_view &record, batch &b, prepared_row &row) {
    reader_work &w = t->work;
    row.width = record.count;
    switch (check_width(w.rules, record.count, INT_MAX)) {
        case width_check::fits: break;
        case width_check::too_wide: row.outcome = row_outcome::too_wide; return;
        case width_check::wrong_width:
            row.outcome = row_outcome::wrong_width;
            row.expected = static_cast<size_t>(w.rules.ncols);
            return;
        case width_check::no_memory: row.outcome = row_outcome::no_memory; return;
    }
    prepared_result p = prepare_values(record, w.rules, w.format, b.values, b.text);
    switch (p.status) {
        case prepared_result::done: row.outcome = row_outcome::row; break;
        case prepared_result::bad:
            row.outcome = row_outcome::bad_field;
            row.bad_column = p.bad_column;
            row.bad_begin = p.bad_begin;
            row.bad_len = p.bad_len;
            break;
        case prepared_result::no_memory:
            row.outcome = row_outcome::no_memory;
            b.values.size = row.first_value;
            b.text.size = row.text_begin;
            break;
    }
}

bool stop_asked(const reader_thread *t) { return __atomic_load_n(&t->stop, __ATOMIC_ACQUIRE); }

enum class chunk_result { read, error, no_memory };

// Reads the next chunk of the file into the input's pending text (its end: `at_end`).
chunk_result read_chunk(reader_thread *t) {
    byte_input &in = t->work.input;
    // Bytes in another encoding are read aside and decoded into the pending text.
    const bool decoding = in.decoding.from != encoding::bytes;
    byte_buffer &into = decoding ? in.raw : in.pending;
    if (decoding) in.raw.clear();
    if (!add_chunk(in, nullptr, 0) || !into.reserve(into.size + chunk_bytes))
        return chunk_result::no_memory;
    size_t n = std::fread(into.data + into.size, 1, chunk_bytes, t->file);
    into.size += n;
    if (n != 0 && decoding && !add_chunk(in, in.raw.data, n)) return chunk_result::no_memory;
    if (n != 0) return chunk_result::read;
    if (std::ferror(t->file)) {
        in.error = errno;
        return chunk_result::error;
    }
    end_input(in);
    return chunk_result::read;
}

enum class filled { more, last, stopped };

// Fills `b` with the next rows, reading the file a chunk at a time: a record that runs past
// long_record hands the rows before it over first, and a stop is seen between chunks.
filled fill_batch(reader_thread *t, batch &b) {
    b.rows.clear();
    b.values.clear();
    b.text.clear();
    b.taken = 0;
    byte_input &in = t->work.input;
    while (b.rows.size < batch_rows && b.values.size < batch_values && b.text.size < batch_text) {
        prepared_row row{};
        row.first_value = b.values.size;
        row.text_begin = b.text.size;
        record_buffers &rec = t->record;
        // A record that grew the buffers past what rows commonly need gives the memory back.
        if (!rec.partial && !rec.line_open && rec.text.capacity > kept_text) release_buffers(rec);
        record_view record;
        read_status status;
        while ((status = read_record(in, rec, t->work.format, record)) ==
               read_status::need_chunk) {
            if (stop_asked(t)) return filled::stopped;
            if (b.rows.size != 0 && rec.text.size + in.pending.size - in.consumed >= long_record)
                return filled::more;
            chunk_result got = read_chunk(t);
            if (got == chunk_result::error) {
                status = read_status::read_error;
                rec.partial = rec.line_open = false;
                break;
            }
            if (got == chunk_result::no_memory) {
                status = read_status::no_memory;
                break;
            }
        }
        bool last = false;
        row.position = in.position;
        switch (status) {
            case read_status::record: prepare_row(t, record, b, row); break;
            case read_status::too_long: row.outcome = row_outcome::too_long; break;
            case read_status::end: row.outcome = row_outcome::end; last = true; break;
            case read_status::unclosed: row.outcome = row_outcome::unclosed; last = true; break;
            case read_status::read_error:
                row.outcome = row_outcome::read_error;
                row.error = in.error;
                last = true;
                break;
            default: row.outcome = row_outcome::no_memory; break;  // the record is read again
        }
        row.value_count = b.values.size - row.first_value;
        row.text_end = b.text.size;
        b.rows.data[b.rows.size++] = row;
        if (last) return filled::last;
        if (row.outcome == row_outcome::no_memory) return filled::more;  // told at once
    }
    return filled::more;
}

unsigned ready_now(const reader_thread *t) { return __atomic_load_n(&t->ready, __ATOMIC_ACQUIRE); }

void *work_ahead(void *arg) {
    auto *t = static_cast<reader_thread *>(arg);
    for (;;) {
        pthread_mutex_lock(&t->lock);
        while (t->ready == batch_count && !t->stop) pthread_cond_wait(&t->emptied, &t->lock);
        bool stop = t->stop;
        unsigned index = t->fill;
        pthread_mutex_unlock(&t->lock);
        if (stop) break;
        batch &b = t->batches[index];
        if (b.text.capacity > kept_text) b.text.release();
        if (b.values.capacity > kept_values) b.values.release();
        filled done = fill_batch(t, b);
        if (done == filled::stopped) break;
        // A batch that holds a long row: nothing more is read until the Lua thread has taken
        // it, so that the worker holds one long record at a time, the one the program reads next.
        bool holds_long_row = b.text.size > kept_text;
        if (holds_long_row && t->record.text.capacity > kept_text) release_buffers(t->record);
        pthread_mutex_lock(&t->lock);
        t->fill = (index + 1) % batch_count;
        __atomic_add_fetch(&t->ready, 1, __ATOMIC_RELEASE);
        pthread_cond_signal(&t->filled);
        while (holds_long_row && t->ready != 0 && !t->stop)
            pthread_cond_wait(&t->emptied, &t->lock);
        bool taken = holds_long_row && t->ready == 0;
        pthread_mutex_unlock(&t->lock);
        if (taken) {  // the Lua thread has its own copy
            b.text.release();
            b.values.release();
        }
        if (done == filled::last) break;
    }
    return nullptr;
}

void free_batches(reader_thread *t) {
    for (batch &b : t->batches) {
        b.rows.release();
        b.values.release();
        b.text.release();
    }
}

// Frees the worker's memory and the record itself; the thread is gone.
void free_thread(reader_thread *t) {
    free_batches(t);
    release_buffers(t->record);
    release_input(t->work.input);
    t->work.rules.conv.release();
    platform::aligned_free(t);
}

// Frees a worker that never started: the input and the column flags it was given stay the
// caller's, who reads on without a thread.
void free_unstarted(reader_thread *t) {
    free_batches(t);
    platform::aligned_free(t);
}

// Whether this is the child of a fork made while the worker ran: it has no worker.
bool in_child(const reader_thread *t) { return t->generation != fork_generation; }

bool is_last(row_outcome o) {
    return o == row_outcome::end || o == row_outcome::unclosed || o == row_outcome::read_error;
}

}  // namespace

reader_thread *start_reader_thread(const reader_work &work) noexcept {
    // On one processor the worker could only take turns with the Lua thread; on two, they share
    // them with all else the machine runs, and handing rows over cost more than it saved in
    // measurements (wide rows under Lua 5.1, numbers under LuaJIT).
    if (platform::processor_count() < 3) return nullptr;
    if (pthread_once(&fork_watch, watch_forks) != 0) return nullptr;
    void *memory = platform::aligned_allocate(alignof(reader_thread), sizeof(reader_thread));
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(reader_thread));
    auto *t = static_cast<reader_thread *>(memory);
    t->work = work;
    t->file = work.input.stream;
    t->work.input.stream = nullptr;  // read as chunks of `file`
    t->work.input.plain_stream = false;
    t->work.input.moves_open_lines = true;  // its pending text: lines given back, read first
    t->work.input.raw = byte_buffer{};      // the Lua thread's, as it read a stream
    t->generation = fork_generation;
    for (batch &b : t->batches) {
        if (!b.rows.reserve(batch_rows)) {
            free_unstarted(t);
            return nullptr;
        }
    }
    pthread_mutex_init(&t->lock, nullptr);
    pthread_cond_init(&t->filled, nullptr);
    pthread_cond_init(&t->emptied, nullptr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    // Signals stay with the program's own threads: the worker blocks them all.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int failed = pthread_create(&t->thread, &attr, work_ahead, t);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (failed != 0) {
        pthread_cond_destroy(&t->emptied);
        pthread_cond_destroy(&t->filled);
        pthread_mutex_destroy(&t->lock);
        free_unstarted(t);
        return nullptr;
    }
    return t;
}

prepared_row take_row(reader_thread *t, growable<prepared_value> &values,
                      byte_buffer &text) noexcept {
    if (in_child(t)) {
        // The worker stayed in the parent; its lock may have been held when the process forked.
        prepared_row row{};
        row.outcome = t->finished ? row_outcome::end : row_outcome::forked;
        t->finished = true;
        return row;
    }
    if (ready_now(t) == 0 && !t->finished) {
        const long long until = now_nanoseconds() + spin_nanoseconds;
        while (ready_now(t) == 0) {
            for (int i = 0; i < 64; ++i) pause_briefly();
            if (now_nanoseconds() > until) break;
        }
    }
    pthread_mutex_lock(&t->lock);
    while (t->ready == 0 && !t->finished) pthread_cond_wait(&t->filled, &t->lock);
    bool finished = t->finished;
    batch &b = t->batches[t->take];
    pthread_mutex_unlock(&t->lock);
    prepared_row row{};
    if (finished) {
        row.outcome = row_outcome::end;
        return row;
    }
    row = b.rows.data[b.taken];
    values.clear();
    text.clear();
    if (!values.append(b.values.data + row.first_value, row.value_count) ||
        !text.append(b.text.data + row.text_begin, row.text_end - row.text_begin)) {
        row = prepared_row{};
        row.outcome = row_outcome::not_taken;
        return row;
    }
    for (size_t i = 0; i < values.size; ++i)
        if (values.data[i].kind() == value_kind::text) values.data[i].begin -= row.text_begin;
    row.bad_begin -= row.outcome == row_outcome::bad_field ? row.text_begin : 0;
    const bool last = is_last(row.outcome);
    if (++b.taken == b.rows.size || last) {
        pthread_mutex_lock(&t->lock);
        t->take = (t->take + 1) % batch_count;
        __atomic_sub_fetch(&t->ready, 1, __ATOMIC_RELEASE);
        if (last) t->finished = true;
        pthread_cond_signal(&t->emptied);
        pthread_mutex_unlock(&t->lock);
    }
    return row;
}

void stop_reader_thread(reader_thread *t) noexcept {
    if (in_child(t)) {
        // Nothing to stop or wait for here, and the lock and conditions are not to be touched.
        free_thread(t);
        return;
    }
    pthread_mutex_lock(&t->lock);
    __atomic_store_n(&t->stop, true, __ATOMIC_RELEASE);  // also looked at between chunks
    pthread_cond_broadcast(&t->emptied);
    pthread_mutex_unlock(&t->lock);
    pthread_join(t->thread, nullptr);
    pthread_cond_destroy(&t->emptied);
    pthread_cond_destroy(&t->filled);
    pthread_mutex_destroy(&t->lock);
    free_thread(t);
}

}  // namespace csv

#else

namespace csv {

reader_thread *start_reader_thread(const reader_work &) noexcept { return nullptr; }
prepared_row take_row(reader_thread *, growable<prepared_value> &, byte_buffer &) noexcept {
    return prepared_row{};
}
void stop_reader_thread(reader_thread *) noexcept {}

}  // namespace csv

#endif
