#pragma once
// The byte scanner of saved rounds ("books"): finds the raw bytes of a
// top-level member without decoding anything.
