// Runs a program of the wasm32-wasi target under node's WASI: the emulator
// prefix of that target (cmake/toolchains/wasm32-wasi.cmake).
//
//   node --no-warnings --experimental-wasi-unstable-preview1 wasi_run.mjs PROGRAM [ARG ...]
//
// The program gets its arguments, the whole environment and the three
// standard streams as they are. It reaches the working directory (as "." and
// every relative path) and /dev, for the devices the tests name; nothing else
// of the file system. Its exit status is this process's; a trap (abort, an
// unreachable instruction) or a program that cannot be loaded ends with 134
// or 127, as a shell tells a killed or missing program, and a line on
// standard error.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [program, ...args] = process.argv.slice(2);
if (program === undefined) {
    process.stderr.write("usage: wasi_run.mjs PROGRAM [ARG ...]\n");
    process.exit(2);
}
const wasi = new WASI({
    version: "preview1",
    args: [program, ...args],
    env: process.env,
    preopens: { ".": ".", "/dev": "/dev" },
    returnOnExit: true,
});
let module;
try {
    module = await WebAssembly.compile(await readFile(program));
} catch (e) {
    process.stderr.write(`wasi_run.mjs: ${program}: ${e.message}\n`);
    process.exit(127);
}
try {
    process.exitCode = wasi.start(await WebAssembly.instantiate(module, wasi.getImportObject()));
} catch (e) {
    process.stderr.write(`wasi_run.mjs: ${program}: ${e.message}\n`);
    process.exitCode = 134;
}
