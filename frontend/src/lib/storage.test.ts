import { afterEach, describe, expect, it, vi } from "vitest";
import { readStored, writeStored } from "./storage";
import { getTheme, setTheme } from "./theme";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

function refuseStorage() {
  const refusal = new Error("storage refused");
  for (const method of ["getItem", "setItem", "removeItem"] as const)
    vi.spyOn(Storage.prototype, method).mockImplementation(() => {
      throw refusal;
    });
  return refusal;
}

describe("stored settings", () => {
  it("reads back what was stored, and null once removed or never stored", () => {
    writeStored("sortOption", "name");
    expect(readStored("sortOption")).toBe("name");
    writeStored("sortOption", null);
    expect(readStored("sortOption")).toBeNull();
    expect(localStorage.length).toBe(0);
    expect(readStored("never")).toBeNull();
  });

  it("answers null and logs the key when storage refuses, throwing nothing", () => {
    const refusal = refuseStorage();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(readStored("theme")).toBeNull();
    writeStored("theme", "light");
    writeStored("categoryFilter", null);
    expect(logged.mock.calls).toEqual([
      ["Failed to store theme:", refusal],
      ["Failed to store categoryFilter:", refusal],
    ]);
  });

  it("keeps the theme working without storage: dark by default, and a chosen theme still shows", () => {
    refuseStorage();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(getTheme()).toBe("dark");
    setTheme("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
});
