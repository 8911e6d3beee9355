#pragma once

#include <string>

// The dialogue's rules for the answers it takes (the run itself: conversion_runner.h).
namespace ddv {

// The recording's name as the dialogue takes it: ".wav" is appended unless the name's
// last four characters are exactly ".wav".
std::string recordingName(std::string answer);

// Whether the answer to the waveform question turns the view on.
bool wantsWaveform(const std::string& answer);

}  // namespace ddv
