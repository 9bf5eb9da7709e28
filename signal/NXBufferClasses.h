// Registration of the buffer classes of the signal data family with the runtime's class
// registry, so that the keyed serializer re-creates them by name (attached data, arrays).
#pragma once

// Registers, in this order: TNXBlockBuffer, TNXRealBuffer, TNXComplexBuffer, TNXIntegerBuffer,
// TNXRealMatrixBuffer, TNXRealBufferList. Nothing registers them by itself: the program calls
// this at start-up, before it reads any serialised buffer, and tests call it where they need the
// names. Idempotent: its work runs once per process.
void RegisterNXBufferClasses();
