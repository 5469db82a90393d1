// Dotted version numbers: the first three parts count, a missing or non-numeric part is 0.

function parts(version: string): number[] {
  const pieces = version.split(".");
  return [0, 1, 2].map((i) => (/^\d+$/.test(pieces[i] ?? "") ? Number(pieces[i]) : 0));
}

/** 1 when `a` is higher, -1 when lower, 0 when equal. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const [left, right] = [parts(a), parts(b)];
  for (let i = 0; i < 3; i++) {
    if (left[i] !== right[i]) return left[i] > right[i] ? 1 : -1;
  }
  return 0;
}

export function isVersionLower(a: string, b: string): boolean {
  return compareVersions(a, b) === -1;
}
