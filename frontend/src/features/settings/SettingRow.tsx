import type { ReactNode } from "react";

export interface SettingRowProps {
  label: string;
  description?: string;
  /** The row's control or value, on the right. */
  children?: ReactNode;
}

/** One row of a settings section: the label (and description) on the left, its control on the right. */
export function SettingRow({ label, description, children }: SettingRowProps) {
  return (
    <div className="setting-row">
      <div className="setting-info">
        <span className="setting-label">{label}</span>
        {description && <span className="setting-description">{description}</span>}
      </div>
      {children}
    </div>
  );
}
