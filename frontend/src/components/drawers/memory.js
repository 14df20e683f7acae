// The memory slider's numbers, in MiB.
export const MIN_RAM_MB = 1024;
export const RAM_STEP_MB = 512;

// The installed memory less 1.5 GiB, down to a multiple of 512, never below 1 GiB.
export function memoryMaximum(totalRamMb) {
  return Math.max(MIN_RAM_MB, Math.floor((totalRamMb - 1536) / RAM_STEP_MB) * RAM_STEP_MB);
}

// The filled share of the slider's track, in per cent.
export function sliderFill(shown, maximum) {
  return ((shown - MIN_RAM_MB) / Math.max(1, maximum - MIN_RAM_MB)) * 100;
}
