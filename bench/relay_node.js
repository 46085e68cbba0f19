'use strict';
// A plain Node.js relay for the side-by-side CPU comparison with ours (bench/relay_compare.sh):
// the same fan-out (records gathered between ticks, at 30 Hz one snapshot per member of its
// room leaving out the member's own records, cut at 1200 bytes), over UDP or binary WebSocket
// frames. Built-ins only: an http upgrade with a small WebSocket frame reader and writer, and
// dgram. It speaks the subset of the game's protocol the bench's clients use: hello, register
// and login (no password check: it is a baseline, not a server), ping, rooms, create, join,
// world, ent_new, seat and owner, udp_off, state packets and snapshots, and the UDP hello and
// ping. Written the plain way a small Node relay is written, with no tuning either way.
//   node bench/relay_node.js [--port=N] [--udp-port=N]   (0 picks a free port)
const http = require('http');
const dgram = require('dgram');
const crypto = require('crypto');

const args = {};
for (const a of process.argv.slice(2)) {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  if (m) args[m[1]] = m[2];
}
const TICK_HZ = 30;
const MAX_DATAGRAM = 1200;
const MAX_RECORDS = 20;
const K_PLAYER = 1, K_ITEM = 7, K_BOT = 8;
const UDP_HELLO = 1, UDP_STATE = 2, UDP_PING = 3, UDP_HELLO_OK = 129, UDP_SNAPSHOT = 130, UDP_PONG = 131;

// The monotonic clock in ms mod 2^32, as our relay stamps it.
const nowMs = () => Number((process.hrtime.bigint() / 1000000n) & 0xffffffffn);
const wrapDiff = (a, b) => ((a - b) | 0);
const payloadSize = (kind) => (kind === K_PLAYER || kind === K_BOT ? 28 : kind === K_ITEM ? 27 : 50);
const isVehicle = (kind) => kind >= 2 && kind <= 6;

const rooms = new Map();
const byKey = new Map();
let nextRoom = 1;

class Conn {
  constructor(sock) {
    this.sock = sock;
    this.buf = Buffer.alloc(0);
    this.frags = [];
    this.fragOp = 0;
    this.login = '';
    this.nick = '';
    this.authed = false;
    this.hello = false;
    this.member = null;
  }

  feed(data) {
    this.buf = this.buf.length ? Buffer.concat([this.buf, data]) : data;
    for (;;) {
      const b = this.buf;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const op = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let len = b[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (b.length < 4) return;
        len = b.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (b.length < 10) return;
        len = Number(b.readBigUInt64BE(2));
        at = 10;
      }
      if (len > 1 << 20) return this.sock.destroy();
      const maskAt = at;
      if (masked) at += 4;
      if (b.length < at + len) return;
      const payload = Buffer.from(b.subarray(at, at + len));
      if (masked) for (let i = 0; i < len; i++) payload[i] ^= b[maskAt + (i & 3)];
      this.buf = b.subarray(at + len);
      if (op === 8) return this.sock.end();
      if (op === 9) {
        this.write(10, payload);
        continue;
      }
      if (op === 10) continue;
      if (op !== 0) this.fragOp = op;
      this.frags.push(payload);
      if (!fin) continue;
      const msg = this.frags.length === 1 ? this.frags[0] : Buffer.concat(this.frags);
      this.frags = [];
      if (this.fragOp === 1) this.onText(msg.toString('utf8'));
      else if (this.fragOp === 2) this.onBinary(msg);
    }
  }

  write(op, payload) {
    const n = payload.length;
    let head;
    if (n < 126) {
      head = Buffer.allocUnsafe(2);
      head[1] = n;
    } else if (n < 65536) {
      head = Buffer.allocUnsafe(4);
      head[1] = 126;
      head.writeUInt16BE(n, 2);
    } else {
      head = Buffer.allocUnsafe(10);
      head[1] = 127;
      head.writeBigUInt64BE(BigInt(n), 2);
    }
    head[0] = 0x80 | op;
    this.sock.write(Buffer.concat([head, payload]));
  }

  send(obj) {
    this.write(1, Buffer.from(JSON.stringify(obj)));
  }

  onText(text) {
    let m;
    try {
      m = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!m || typeof m.t !== 'string') return;
    handle(this, m);
  }

  onBinary(b) {
    const me = this.member;
    if (!me || b.length < 14 || b[0] !== UDP_STATE || readKey(b) !== me.key) return;
    takeStates(me, b);
  }

  closed() {
    if (this.member) leaveRoom(this);
  }
}

function readKey(b) {
  return b.readUInt32LE(1) + b.readUInt32LE(5) * 4294967296;
}

function entityJson(e) {
  return { t: 'ent', eid: e.eid, kind: e.kind, sub: e.sub, owner: e.owner, spawn: e.spawn, spot: -1, parent: 0,
           holder: 0, seats: Object.fromEntries(e.seats), hp: e.hp, dead: false };
}

function roomJson(r) {
  const list = [];
  for (const [slot, m] of r.members) list.push({ slot, nick: m.conn.nick, rtt: 0, udp: m.udp });
  return { t: 'room', name: r.name, players: r.members.size, max: r.max, host_slot: r.hostSlot, list };
}

function toRoom(r, obj, except) {
  const text = Buffer.from(JSON.stringify(obj));
  for (const m of r.members.values()) if (m !== except) m.conn.write(1, text);
}

function newEid(r) {
  while (r.entities.has(r.nextEid)) r.nextEid = r.nextEid >= 65535 ? 1 : r.nextEid + 1;
  const eid = r.nextEid;
  r.nextEid = eid >= 65535 ? 1 : eid + 1;
  return eid;
}

function newKey() {
  for (;;) {
    const b = crypto.randomBytes(8);
    const k = b.readUInt32LE(0) + (b.readUInt32LE(4) & 0x1fffff) * 4294967296;
    if (k && !byKey.has(k)) return k;
  }
}

function enterRoom(c, r) {
  let slot = 1;
  while (r.members.has(slot)) slot++;
  const m = { conn: c, room: r, slot, key: newKey(), udp: true, peer: null, eid: 0,
              hasOff: false, offCur: 0, offPrev: 0, offStart: 0 };
  m.eid = newEid(r);
  r.entities.set(m.eid, { eid: m.eid, kind: K_PLAYER, sub: c.nick, owner: slot, spawn: -1, seats: new Map(), hp: 0 });
  r.members.set(slot, m);
  byKey.set(m.key, m);
  c.member = m;
  if (!r.hostSlot) r.hostSlot = slot;
  const room = roomJson(r);
  delete room.t;
  c.send({ t: 'world', room, slot, me: m.eid, host_slot: r.hostSlot, tick_hz: TICK_HZ,
           udp: { port: udpPort, key: m.key }, entities: [...r.entities.values()].map(entityJson), events: [] });
  toRoom(r, entityJson(r.entities.get(m.eid)), m);
  toRoom(r, roomJson(r));
}

function leaveRoom(c) {
  const m = c.member;
  const r = m.room;
  c.member = null;
  byKey.delete(m.key);
  r.members.delete(m.slot);
  r.pending = r.pending.filter((p) => p.owner !== m.slot);
  if (r.members.size === 0) {
    rooms.delete(r.id);
    return;
  }
  r.entities.delete(m.eid);
  toRoom(r, { t: 'ent_del', eid: m.eid });
  if (r.hostSlot === m.slot) r.hostSlot = r.members.keys().next().value;
  for (const e of r.entities.values()) {
    for (const [seat, who] of e.seats) {
      if (who !== m.slot) continue;
      e.seats.delete(seat);
      toRoom(r, { t: 'seat', eid: e.eid, seat, slot: 0 });
    }
    if (e.owner === m.slot) {
      e.owner = r.hostSlot;
      toRoom(r, { t: 'owner', eid: e.eid, slot: e.owner });
    }
  }
  toRoom(r, roomJson(r));
}

function handle(c, m) {
  switch (m.t) {
    case 'ping':
      return c.send({ t: 'pong', t0: typeof m.t0 === 'number' ? m.t0 : 0 });
    case 'hello':
      c.hello = true;
      return c.send({ t: 'welcome', game: 'kolbrant2', udp_port: udpPort });
    case 'register':
    case 'login':
      if (!c.hello || typeof m.login !== 'string') return;
      c.authed = true;
      c.login = m.login;
      c.nick = typeof m.nick === 'string' ? m.nick : m.login;
      return c.send({ t: 'auth_ok', login: c.login, nick: c.nick, stats: {}, token: 'baseline' });
  }
  if (!c.authed) return c.send({ t: 'error', code: 'not_authorized', text: 'sign in first' });
  switch (m.t) {
    case 'rooms': {
      const list = [];
      for (const r of rooms.values()) list.push({ id: r.id, name: r.name, players: r.members.size, max: r.max, locked: false, host: '' });
      return c.send({ t: 'rooms', list, online: 0 });
    }
    case 'create': {
      if (c.member) leaveRoom(c);
      const r = { id: nextRoom++, name: String(m.name), max: Math.min(32, Math.max(1, m.max | 0 || 8)), hostSlot: 0,
                  members: new Map(), entities: new Map(), nextEid: 1, pending: [] };
      rooms.set(r.id, r);
      return enterRoom(c, r);
    }
    case 'join': {
      const r = rooms.get(m.room);
      if (!r) return c.send({ t: 'error', code: 'no_room', text: 'no such room' });
      if (r.members.size >= r.max) return c.send({ t: 'error', code: 'room_full', text: 'room full' });
      if (c.member) leaveRoom(c);
      return enterRoom(c, r);
    }
  }
  const me = c.member;
  if (!me) return;
  const r = me.room;
  switch (m.t) {
    case 'udp_off':
      me.udp = false;
      return toRoom(r, roomJson(r));
    case 'ent_new': {
      if (me.slot !== r.hostSlot) return c.send({ t: 'error', code: 'not_host', text: 'host only' });
      if (!Number.isInteger(m.kind) || typeof m.sub !== 'string') return;
      const spawn = Number.isInteger(m.spawn) ? m.spawn : -1;
      for (const e of r.entities.values()) if (spawn >= 0 && e.spawn === spawn) return c.send(entityJson(e));
      const e = { eid: newEid(r), kind: m.kind, sub: m.sub, owner: me.slot, spawn, seats: new Map(),
                  hp: typeof m.hp === 'number' ? m.hp : 0 };
      r.entities.set(e.eid, e);
      return toRoom(r, entityJson(e));
    }
    case 'seat': {
      const v = r.entities.get(m.eid);
      if (!v || !isVehicle(v.kind) || typeof m.seat !== 'string') return;
      const held = v.seats.get(m.seat);
      if (m.on !== true) {
        if (held === me.slot) {
          v.seats.delete(m.seat);
          toRoom(r, { t: 'seat', eid: v.eid, seat: m.seat, slot: 0 });
        }
        return;
      }
      if (held !== undefined) {
        if (held !== me.slot) c.send({ t: 'error', code: 'seat_taken', text: 'seat taken' });
        return;
      }
      for (const e of r.entities.values())
        for (const [seat, who] of e.seats)
          if (who === me.slot) {
            e.seats.delete(seat);
            toRoom(r, { t: 'seat', eid: e.eid, seat, slot: 0 });
          }
      v.seats.set(m.seat, me.slot);
      toRoom(r, { t: 'seat', eid: v.eid, seat: m.seat, slot: me.slot });
      if ((m.seat === 'driver' || m.seat === 'pilot') && v.owner !== me.slot) {
        v.owner = me.slot;
        r.pending = r.pending.filter((p) => p.eid !== v.eid);
        toRoom(r, { t: 'owner', eid: v.eid, slot: me.slot });
      }
      return;
    }
    case 'chat':
      return toRoom(r, { t: 'chat', from: c.nick, text: String(m.text).slice(0, 200) });
  }
}

// A state packet: key, stamp, records (eid, kind, length, payload). Only what the sender owns.
function takeStates(m, b) {
  const now = nowMs();
  const stamp = b.readUInt32LE(9);
  const sample = wrapDiff(now, stamp);
  if (!m.hasOff) {
    m.hasOff = true;
    m.offCur = m.offPrev = sample;
    m.offStart = now;
  } else if (wrapDiff(now, m.offStart) > 4000) {
    m.offPrev = m.offCur;
    m.offCur = sample;
    m.offStart = now;
  } else {
    m.offCur = Math.min(m.offCur, sample);
  }
  const time = (stamp + Math.min(m.offCur, m.offPrev)) >>> 0;
  const r = m.room;
  const count = Math.min(b[13], MAX_RECORDS);
  let at = 14;
  for (let i = 0; i < count; i++) {
    if (at + 4 > b.length) break;
    const eid = b.readUInt16LE(at);
    const kind = b[at + 2];
    const len = b[at + 3];
    if (at + 4 + len > b.length) break;
    const payload = b.subarray(at + 4, at + 4 + len);
    at += 4 + len;
    const e = r.entities.get(eid);
    if (!e || e.owner !== m.slot || e.kind !== kind || len < 12 || len > payloadSize(kind)) continue;
    e.state = payload;
    if (r.pending.length < 8192) r.pending.push({ eid, kind, owner: m.slot, time, payload });
  }
}

function sendSnapshot(m, parts) {
  const buf = Buffer.concat(parts);
  if (m.udp && m.peer) udp.send(buf, m.peer.port, m.peer.address);
  else m.conn.write(2, buf);
}

function tick() {
  const now = nowMs();
  for (const r of rooms.values()) {
    if (r.pending.length === 0) continue;
    for (const m of r.members.values()) {
      let parts = [];
      let size = 6;
      let count = 0;
      const head = () => {
        const h = Buffer.allocUnsafe(6);
        h[0] = UDP_SNAPSHOT;
        h.writeUInt32LE(now, 1);
        return h;
      };
      parts.push(head());
      for (const p of r.pending) {
        if (p.owner === m.slot) continue;
        if (count === 255 || size + 6 + p.payload.length > MAX_DATAGRAM) {
          parts[0][5] = count;
          sendSnapshot(m, parts);
          parts = [head()];
          size = 6;
          count = 0;
        }
        const rh = Buffer.allocUnsafe(6);
        rh.writeUInt16LE(p.eid, 0);
        rh[2] = p.kind;
        rh.writeInt16LE(Math.max(-32768, Math.min(32767, wrapDiff(p.time, now))), 3);
        rh[5] = p.payload.length;
        parts.push(rh, p.payload);
        size += 6 + p.payload.length;
        count++;
      }
      if (count) {
        parts[0][5] = count;
        sendSnapshot(m, parts);
      }
    }
    r.pending = [];
  }
}

const udp = dgram.createSocket('udp4');
udp.on('message', (b, rinfo) => {
  if (b.length < 9) return;
  const m = byKey.get(readKey(b));
  if (!m) return;
  if (b[0] === UDP_HELLO) {
    m.peer = { address: rinfo.address, port: rinfo.port };
    const ok = Buffer.alloc(9);
    ok[0] = UDP_HELLO_OK;
    ok.writeUInt32LE(nowMs(), 1);
    udp.send(ok, rinfo.port, rinfo.address);
  } else if (b[0] === UDP_PING && b.length >= 13) {
    const pong = Buffer.alloc(9);
    pong[0] = UDP_PONG;
    pong.writeUInt32LE(b.readUInt32LE(9), 1);
    pong.writeUInt32LE(nowMs(), 5);
    udp.send(pong, rinfo.port, rinfo.address);
  } else if (b[0] === UDP_STATE && b.length >= 14) {
    takeStates(m, b);
  }
});

const server = http.createServer((req, res) => {
  res.writeHead(426);
  res.end();
});
server.on('upgrade', (req, sock, head) => {
  const key = req.headers['sec-websocket-key'];
  if (!key) return sock.destroy();
  const accept = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  sock.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
             'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n');
  sock.setNoDelay(true);
  const c = new Conn(sock);
  sock.on('data', (d) => c.feed(d));
  sock.on('close', () => c.closed());
  sock.on('error', () => {});
  if (head && head.length) c.feed(head);
});

let udpPort = 0;
let nextTick = 0;
function schedule() {
  nextTick += 1000 / TICK_HZ;
  const wait = nextTick - performance.now();
  if (wait < 0) nextTick = performance.now();
  setTimeout(() => {
    tick();
    schedule();
  }, Math.max(0, wait));
}

server.listen(Number(args.port || 8766), '127.0.0.1', () => {
  udp.bind(Number(args['udp-port'] || 0), '127.0.0.1', () => {
    udpPort = udp.address().port;
    console.log(`relay_node: listening on ws://127.0.0.1:${server.address().port}/ws, UDP ${udpPort}`);
    nextTick = performance.now();
    schedule();
  });
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
