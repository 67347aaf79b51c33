// The Socket.IO server of the tests: npm's socket.io on loopback. It prints
// one JSON line per thing it sees (listening, connection, event, disconnect)
// and follows JSON commands that the test writes, one a line, into a FIFO.
//
//   node socketio_server.js <port> <command fifo> [options JSON]
//
// Options: pingInterval, pingTimeout (ms), reply (the arguments of the
// "reply" answered to "request"; none: no answer), raw (true: a bare
// WebSocket server at /socket.io/ that opens Engine.IO and Socket.IO sessions
// and then only sends what the "send" command gives and never pings).
// Commands: {"cmd":"emit","event":E,"args":[...]}, {"cmd":"big","event":E,
// "bytes":N} (one text of N bytes), {"cmd":"stop"}, {"cmd":"start"},
// {"cmd":"reply","args":[...]}, {"cmd":"send","text":T} (raw mode),
// {"cmd":"count"} (prints {"kind":"count","n":N}, the events received; with
// "event":E those of that name only), {"cmd":"flood","event":E,"text":T,
// "n":N} (N emits of the one text), {"cmd":"pause"} and {"cmd":"resume"}
// (the server stops reading its clients' connections and starts again; it
// keeps writing to them).
// Option quiet (true): events are counted, not printed.
'use strict';
const fs = require('fs');
const http = require('http');
const readline = require('readline');

const port = parseInt(process.argv[2], 10);
const fifo = process.argv[3];
const options = JSON.parse(process.argv[4] || '{}');
let reply = options.reply;
let io = null;
let raw = null;
let rawClients = [];
let received = 0;
const receivedByName = {};

function out(record) {
  process.stdout.write(JSON.stringify(record) + '\n');
}

function startIo() {
  const { Server } = require('socket.io');
  const server = http.createServer();
  io = new Server(server, {
    transports: ['websocket'],
    pingInterval: options.pingInterval || 25000,
    pingTimeout: options.pingTimeout || 20000,
    maxHttpBufferSize: 1e8,
  });
  io.on('connection', (socket) => {
    out({ kind: 'connection' });
    socket.onAny((event, ...args) => {
      received += 1;
      receivedByName[event] = (receivedByName[event] || 0) + 1;
      if (!options.quiet) out({ kind: 'event', event, args });
      if (event === 'request' && reply !== undefined) socket.emit('reply', ...reply);
      if (event === 'loopback') socket.emit('loopback', ...args);
      if (typeof args[args.length - 1] === 'function') args[args.length - 1]('done');
    });
    socket.on('disconnect', (reason) => out({ kind: 'disconnect', reason }));
  });
  server.listen(port, '127.0.0.1', () => out({ kind: 'listening' }));
}

function startRaw() {
  const { WebSocketServer } = require('ws');
  const server = http.createServer();
  raw = new WebSocketServer({ server, path: '/socket.io/' });
  raw.on('connection', (ws) => {
    rawClients.push(ws);
    out({ kind: 'connection' });
    ws.send('0' + JSON.stringify({ sid: 'raw', upgrades: [], pingInterval: options.pingInterval || 300,
      pingTimeout: options.pingTimeout || 200, maxPayload: 1e6 }));
    ws.on('message', (data) => {
      const text = data.toString();
      out({ kind: 'frame', text });
      if (text === '40') ws.send('40{"sid":"raw-socket"}');
    });
    ws.on('close', () => {
      rawClients = rawClients.filter((c) => c !== ws);
      out({ kind: 'disconnect', reason: 'close' });
    });
  });
  raw.server = server;
  server.listen(port, '127.0.0.1', () => out({ kind: 'listening' }));
}

function start() {
  if (options.raw) startRaw();
  else startIo();
}

function stop() {
  if (io) {
    io.close();
    io = null;
  }
  if (raw) {
    rawClients.forEach((c) => c.terminate());
    raw.close();
    raw.server.close();
    raw = null;
  }
  out({ kind: 'stopped' });
}

function command(line) {
  if (!line.trim()) return;
  const c = JSON.parse(line);
  if (c.cmd === 'emit' && io) io.emit(c.event, ...c.args);
  else if (c.cmd === 'big' && io) io.emit(c.event, 'x'.repeat(c.bytes));
  else if (c.cmd === 'reply') reply = c.args;
  else if (c.cmd === 'stop') stop();
  else if (c.cmd === 'start') start();
  else if (c.cmd === 'send') rawClients.forEach((ws) => ws.send(c.text));
  else if (c.cmd === 'count') out({ kind: 'count', n: c.event ? receivedByName[c.event] || 0 : received });
  else if (c.cmd === 'flood' && io) for (let i = 0; i < c.n; i += 1) io.emit(c.event, c.text);
  else if ((c.cmd === 'pause' || c.cmd === 'resume') && io) {
    for (const socket of io.of('/').sockets.values()) {
      const tcp = socket.conn.transport.socket._socket;
      if (c.cmd === 'pause') tcp.pause();
      else tcp.resume();
    }
  }
  out({ kind: 'done', cmd: c.cmd });
}

start();
readline.createInterface({ input: fs.createReadStream(fifo) }).on('line', command);
