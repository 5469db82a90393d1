import { Component, type ErrorInfo, type ReactNode } from "react";
import { translate } from "../../lib/i18n";

export interface ViewErrorBoundaryProps {
  /** Leaves the broken view for the palette. */
  onBack: () => void;
  /** A change (another view, or a way back taken) draws the children again. */
  resetKey: string;
  children: ReactNode;
}

/**
 * Keeps a view that throws while rendering from blanking the window: it shows a short message and the
 * way back instead, and writes the error to the console.
 */
export class ViewErrorBoundary extends Component<ViewErrorBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("View failed:", error, info.componentStack);
  }

  componentDidUpdate(previous: ViewErrorBoundaryProps) {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="view-fault" role="alert">
        <p>{translate("toast.error")}</p>
        <button type="button" className="btn btn-primary" autoFocus onClick={this.props.onBack}>
          {translate("backToPrompts")}
        </button>
      </div>
    );
  }
}
