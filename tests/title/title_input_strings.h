#pragma once
// The string constants of the title's controller, socket and movie parts (title_input.cpp), as
// rows of layout.h's TITLE_STRINGS: name, text.
#define TITLE_INPUT_STRINGS(X)                                                                                \
  X(k_mode_input, "\\??\\D:\\mode_input")                                                                     \
  X(k_net_file, "\\??\\D:\\net.txt")                                                                          \
  X(k_other_xbe, "\\Device\\CdRom0\\other.xbe")                                                               \
  X(k_own_xbe, "\\Device\\CdRom0\\DEFAULT.XBE")                                                               \
  X(f_pad, "title: pad %u port %d result %u packet %u buttons %04X analog %02X %02X %02X %02X %02X %02X %02X " \
           "%02X sticks %d %d %d %d ports %X\n")                                                              \
  X(f_input, "title: input %s %X\n")                                                                          \
  X(f_keys, "title: keys %u ms buttons %04X analog %02X %02X %02X %02X %02X %02X %02X %02X lx %d ly %d\n")      \
  X(f_script, "title: script %u ms connected %u buttons %04X analog %02X %02X %02X %02X lx %d ly %d\n")         \
  X(f_net_address, "title: net address %u.%u.%u.%u\n")                                                        \
  X(f_net_bound, "title: net bound %u.%u.%u.%u:%u\n")                                                         \
  X(f_net_from, "title: net from %u.%u.%u.%u:%u %s\n")                                                        \
  X(f_net_peers, "title: net peers heard %X acked %X\n")                                                      \
  X(f_net_call, "title: net %s %d error %d after %u ms\n")                                                    \
  X(k_keys_ready, "keys ready")                                                                               \
  X(k_keys_done, "keys done")                                                                                 \
  X(k_second_type, "second type open")                                                                        \
  X(k_port4, "port 4 open")                                                                                   \
  X(k_unknown_state, "unknown handle state")                                                                  \
  X(k_unknown_rumble, "unknown handle rumble")                                                                \
  X(k_rumble_answer, "rumble answer")                                                                         \
  X(k_rumble_status, "rumble status")                                                                         \
  X(k_rumble_event, "rumble event wait")                                                                      \
  X(k_closed_state, "closed handle state")                                                                    \
  X(k_utility, "utility drive")                                                                               \
  X(k_refused, "other launch")                                                                                \
  X(k_own_launch, "own launch")                                                                               \
  X(k_movie_raised, "movie floor raised")                                                                     \
  X(k_movie_kept, "movie floor kept")                                                                         \
  X(k_movie_null, "movie null object")                                                                        \
  X(k_movie_pass, "movie pass-through")                                                                       \
  X(k_startup, "startup")                                                                                     \
  X(k_bind, "bind")                                                                                           \
  X(k_blocking, "blocking recv")                                                                              \
  X(k_net_done, "net done")
