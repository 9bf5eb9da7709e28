/* An ALSA PCM plugin for the tests: a device whose poll reports room or frames that are not
 * there. Its position never moves, so once a playback has filled its buffer, and a capture from
 * the start, every transfer answers -EAGAIN, while its poll descriptor is always ready. With
 * `confirm false` the plugin also denies the readiness when asked for the real events.
 * Tests read how often they were asked from veltrano_never_ready_revents. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

/* Not static, so tests can look it up with dlsym. It is incremented on each poll_revents call and
   never reset, so readers take differences. */
unsigned long veltrano_never_ready_revents = 0;

typedef struct {
  snd_pcm_ioplug_t io;
  /* An eventfd created with count 1 and never read, so it stays readable and a poll on it returns
     at once. */
  int fd;
  /* Nonzero unless the configuration sets confirm false; it decides whether poll_revents reports
     any event. */
  int confirm;
} never_ready_t;

/* Start and stop just succeed; no state changes. */
static int never_ready_start(snd_pcm_ioplug_t* io) {
  (void)io;
  return 0;
}

static int never_ready_stop(snd_pcm_ioplug_t* io) {
  (void)io;
  return 0;
}

/* The hardware position stays at 0, so the buffer never drains during playback and never fills
   during capture. */
static snd_pcm_sframes_t never_ready_pointer(snd_pcm_ioplug_t* io) {
  (void)io;
  return 0;
}

/* Claims every frame offered and discards the data. */
static snd_pcm_sframes_t never_ready_transfer(snd_pcm_ioplug_t* io,
                                              const snd_pcm_channel_area_t* areas,
                                              snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)io;
  (void)areas;
  (void)offset;
  return (snd_pcm_sframes_t)size;
}

static int never_ready_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                                    unsigned short* revents) {
  never_ready_t* device = io->private_data;
  (void)pfd;
  (void)nfds;
  /* Counted before answering, so every call is seen. With confirm false it reports no events;
     otherwise POLLOUT for playback and POLLIN for capture. */
  __atomic_fetch_add(&veltrano_never_ready_revents, 1, __ATOMIC_RELAXED);
  *revents = !device->confirm ? 0 : io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  return 0;
}

/* Closes the eventfd and frees the state the factory allocated. */
static int never_ready_close(snd_pcm_ioplug_t* io) {
  never_ready_t* device = io->private_data;
  close(device->fd);
  free(device);
  return 0;
}

/* Callbacks not named here stay null. */
static const snd_pcm_ioplug_callback_t never_ready_callbacks = {
    .start = never_ready_start,
    .stop = never_ready_stop,
    .pointer = never_ready_pointer,
    .transfer = never_ready_transfer,
    .close = never_ready_close,
    .poll_revents = never_ready_poll_revents,
};

/* Allows interleaved S16_LE only, with 1 to 2 channels, 8000 to 192000 Hz, periods of 64 to 65536
   bytes and 2 to 1024 periods. Each step runs only if the previous one succeeded, and the first
   error is returned. */
static int never_ready_constrain(snd_pcm_ioplug_t* io) {
  static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses);
  if (error == 0) error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
  if (error == 0)
    error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 16);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  return error;
}

SND_PCM_PLUGIN_DEFINE_FUNC(veltrano_never_ready) {
  snd_config_iterator_t item, next;
  int confirm = 1;
  (void)root;
  /* The comment, type and hint fields are skipped. Confirm is accepted when snd_config_get_bool
     parses it, and a negative result falls through to the error. Any other field fails the open
     with -EINVAL. */
  snd_config_for_each(item, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(item);
    const char* id;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    if (strcmp(id, "confirm") == 0 && (confirm = snd_config_get_bool(entry)) >= 0) continue;
    SNDERR("Unknown or bad field %s", id);
    return -EINVAL;
  }
  never_ready_t* device = calloc(1, sizeof *device);
  if (device == NULL) return -ENOMEM;
  device->fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  device->confirm = confirm;
  device->io.version = SND_PCM_IOPLUG_VERSION;
  device->io.name = "A device that is never ready";
  device->io.callback = &never_ready_callbacks;
  device->io.private_data = device;
  device->io.poll_fd = device->fd;
  /* The eventfd signals readability in both directions; poll_revents turns that into the event for
     the stream's direction. */
  device->io.poll_events = POLLIN;
  /* errno is read right after a failed eventfd. The create runs only on a valid descriptor, and
     only after the fields it reads have been set. */
  int error = device->fd < 0 ? -errno : snd_pcm_ioplug_create(&device->io, name, stream, mode);
  if (error < 0) {
    /* Until the create succeeds, the plugin owns the memory and frees it itself. */
    if (device->fd >= 0) close(device->fd);
    free(device);
    return error;
  }
  error = never_ready_constrain(&device->io);
  if (error < 0) {
    /* Once created, the device is torn down through snd_pcm_ioplug_delete instead of free. */
    snd_pcm_ioplug_delete(&device->io);
    return error;
  }
  *pcmp = device->io.pcm;
  return 0;
}

/* Exports the symbol alsa-lib looks for alongside the factory when it loads the library. */
SND_PCM_PLUGIN_SYMBOL(veltrano_never_ready);
