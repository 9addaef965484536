// Channel kit: the queues, broadcast, one-shot and notification that connect
// the engine's coroutines and its plain threads.
//
//   sinirli<T>(n) / sinirsiz<T>()  queue with copyable sending (Gonderen) and
//                                  receiving (Alici) ends; many senders, many
//                                  receivers, items in order
//   yayin<T>(n)                    broadcast (Yayinci / Abone): every subscriber
//                                  sees every item through its own cursor;
//                                  the last n items are kept
//   tek_sefer<T>()                 one-shot (TekGonderen / TekAlici): one value
//   Bildirim                       sticky notification
//
// Closing
// - A queue closes for its receivers when the last Gonderen is gone: what is
//   queued is still received, then every receive reads Kapali.
// - A queue closes for its senders when the last Alici is gone: every waiting
//   sender (thread or coroutine) wakes with Gonderim::Kapali, later sends
//   fail the same way, and the queued items are destroyed at once.
// - A broadcast closes when the last Yayinci is gone (after the subscribers
//   have read what is kept). A subscriber that fell more than n items behind
//   reads Gecikti once, with the number it missed, and then continues from the
//   oldest kept item.
// - A one-shot whose TekGonderen is dropped without sending reads Kapali.
//
// Threading
// - Every handle may be used from any thread. One handle object is not
//   synchronised itself: give each thread or task its own copy.
// - `*_bloklu` calls block the calling thread on a condition variable. Use
//   them on plain threads (the frame pump), never on an io_context thread.
// - The coroutine calls (`asio::awaitable`) complete on the waiting
//   coroutine's executor: the party that makes a wait ready only posts the
//   completion there, after it has released the channel's lock. No completion,
//   callback or item destructor ever runs while a channel's lock is held.
// - A coroutine waiting here keeps its executor's outstanding work up, like an
//   asio operation. When its io_context is destroyed while it waits, the wait
//   is taken out of the channel and the coroutine destroyed without resuming,
//   as with asio's own operations.
//
// Cancellation and select
// - Every coroutine wait takes asio per-operation cancellation, so several
//   sources can be raced with asio::experimental::awaitable_operators:
//     auto r = co_await (kare.al() || kontrol.al() || zaman.async_wait(...) ||
//                        komut.al() || kapandi.hazir());
//   A cancelled wait throws asio::system_error(operation_aborted), as asio's
//   own operations do, and has taken nothing.
// - A receive that did take an item but whose result the select threw away
//   (two sources ready at once) gives the item back: an Alinan that nobody
//   looked at puts its item back at the front of its queue (or its subscriber
//   cursor back) when destroyed. So no item is lost in a select, on any
//   executor. A queue may briefly hold more than its capacity that way.
// - `hazir()` waits for readiness only and never takes anything; with
//   `dene_al()` / `Bildirim::dene()` after the select it is the other
//   loss-free way to select (the one to use for a Bildirim).
// - `hazir(jeton)` takes any completion token, e.g. a handler bound to an
//   executor and a cancellation slot: a loop can keep one readiness wait per
//   source armed, each of them waking it, and cancel them when it ends,
//   without a select and without exceptions.
// - Run a select on a strand (or a one-thread io_context): the awaitable
//   operators keep their own cancellation state, which is not thread-safe.
// - A closed source answers at once, every round; leave the loop (or stop
//   selecting on it) once it has read Kapali, or it starves the others.
//
// The parts live under zunta/kanal/: alinan.hpp (results of sends and
// receives), bekleme.hpp (the waiting every channel shares), halka.hpp (the
// ring buffer), kuyruk.hpp, yayin.hpp, tek_sefer.hpp and bildirim.hpp.
#pragma once

#include "zunta/kanal/alinan.hpp"
#include "zunta/kanal/bekleme.hpp"
#include "zunta/kanal/bildirim.hpp"
#include "zunta/kanal/halka.hpp"
#include "zunta/kanal/kuyruk.hpp"
#include "zunta/kanal/tek_sefer.hpp"
#include "zunta/kanal/yayin.hpp"
