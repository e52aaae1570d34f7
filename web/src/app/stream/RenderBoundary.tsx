// Contains a bubble whose rendering throws: the rest of the stream goes on,
// and the broken note can still be deleted.

import { Component, type ReactNode } from 'react';

interface Props {
  onDelete(): void;
  children: ReactNode;
}

export class RenderBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('[stream] Failed to render note:', error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="note-render-failed" role="alert">
        <span>Failed to render note</span>
        <button type="button" onClick={this.props.onDelete}>
          Delete
        </button>
      </div>
    );
  }
}
