/* An ALSA playback device for the sound tests that takes frames as fast as a sound card would:
 * 48000 stereo 16-bit frames a second by the monotonic clock, and drops them. ALSA's own null
 * device takes everything at once, which makes Wine's audio pull blocks in bursts and faster
 * than real time; behind the file plugin (which writes the capture) this one sets the pace.
 *
 *   pcm_type.lanthorn_clock { lib "/path/libasound_module_pcm_lanthorn_clock.so" }
 *   pcm.clock { type lanthorn_clock }
 *
 * A writer that falls behind finds the device waiting for it (no underrun is reported): the
 * clock starts again from what it was given. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  int pipe_fd[2];    /* a descriptor that is always writable, for poll */
  uint64_t played;   /* frames the clock has taken */
  uint64_t start_ns; /* when frame `base` was due */
  uint64_t base;
  int running;
} clock_pcm;

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

static void advance(clock_pcm* c) {
  if (!c->running) return;
  const uint64_t written = c->io.appl_ptr;
  uint64_t due = c->base + (now_ns() - c->start_ns) * c->io.rate / 1000000000ull;
  if (due > written) {
    /* Nothing more to take: wait for the writer from here. */
    c->base = written;
    c->start_ns = now_ns();
    due = written;
  }
  if (due > c->played) c->played = due;
}

static int clock_start(snd_pcm_ioplug_t* io) {
  clock_pcm* c = io->private_data;
  c->running = 1;
  c->base = c->played;
  c->start_ns = now_ns();
  return 0;
}

static int clock_stop(snd_pcm_ioplug_t* io) {
  clock_pcm* c = io->private_data;
  advance(c);
  c->running = 0;
  return 0;
}

static snd_pcm_sframes_t clock_pointer(snd_pcm_ioplug_t* io) {
  clock_pcm* c = io->private_data;
  advance(c);
  return (snd_pcm_sframes_t)(c->played % io->buffer_size);
}

static snd_pcm_sframes_t clock_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)io;
  (void)areas;
  (void)offset;
  return (snd_pcm_sframes_t)size;
}

static int clock_prepare(snd_pcm_ioplug_t* io) {
  clock_pcm* c = io->private_data;
  c->played = c->base = 0;
  c->running = 0;
  return 0;
}

static int clock_close(snd_pcm_ioplug_t* io) {
  clock_pcm* c = io->private_data;
  close(c->pipe_fd[0]);
  close(c->pipe_fd[1]);
  free(c);
  return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = clock_start,
    .stop = clock_stop,
    .pointer = clock_pointer,
    .transfer = clock_transfer,
    .prepare = clock_prepare,
    .close = clock_close,
};

SND_PCM_PLUGIN_DEFINE_FUNC(lanthorn_clock) {
  (void)root;
  (void)conf;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  clock_pcm* c = calloc(1, sizeof *c);
  if (!c) return -ENOMEM;
  if (pipe(c->pipe_fd) < 0) {
    free(c);
    return -errno;
  }
  fcntl(c->pipe_fd[1], F_SETFL, O_NONBLOCK);
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "lanthorn clock";
  c->io.callback = &callbacks;
  c->io.private_data = c;
  c->io.poll_fd = c->pipe_fd[1];
  c->io.poll_events = POLLOUT;
  c->io.mmap_rw = 1; /* the file plugin above maps the buffer */
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->pipe_fd[0]);
    close(c->pipe_fd[1]);
    free(c);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, 48000, 48000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 4 << 20)) < 0) {
    snd_pcm_ioplug_delete(&c->io);
    return err;
  }
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(lanthorn_clock);
